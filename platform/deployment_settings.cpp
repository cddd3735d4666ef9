#include "platform/deployment_settings.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/log.h"
#include "platform/net/net_thread.h"

namespace ferry::platform {
namespace {

DeploymentSettings& Current() {
  static auto* s = new DeploymentSettings();
  return *s;
}

bool ReadString(const Json& j, const char* key, std::string& out, std::string* error) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_string()) {
    if (error) *error = std::string("\"") + key + "\" must be a string";
    return false;
  }
  out = it->get<std::string>();
  return true;
}

bool ReadRows(const Json& j, const char* key, std::vector<EnvInfoRow>& out, std::string* error) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_array()) {
    if (error) *error = std::string("\"") + key + "\" must be an array";
    return false;
  }
  out.clear();
  for (size_t i = 0; i < it->size(); ++i) {
    const Json& row = (*it)[i];
    EnvInfoRow r;
    std::string where = std::string(key) + "[" + std::to_string(i) + "]";
    if (!row.is_object()) {
      if (error) *error = "\"" + where + "\" must be an object";
      return false;
    }
    std::string fieldError;
    if (!ReadString(row, "cgi", r.cgi, &fieldError) || !ReadString(row, "host", r.host, &fieldError) ||
        !ReadString(row, "secret", r.secret, &fieldError)) {
      if (error) *error = where + ": " + fieldError;
      return false;
    }
    out.push_back(std::move(r));
  }
  return true;
}

std::string Mask(const std::string& secret) { return secret.empty() ? "(empty)" : "(set)"; }

}  // namespace

std::optional<DeploymentSettings> DeploymentSettings::Parse(std::string_view text, std::string* error) {
  Json j;
  try {
    j = Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    // The parser's message quotes the text near the fault, which may be a secret.
    if (error) *error = "not valid JSON (at byte " + std::to_string(e.byte) + ")";
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    // A number beyond a double's range is the parser's one other complaint.
    if (error) *error = "not valid JSON (a number out of range)";
    return std::nullopt;
  }
  if (!j.is_object()) {
    if (error) *error = "the settings must be a JSON object";
    return std::nullopt;
  }
  DeploymentSettings s;
  if (!ReadString(j, "caBundle", s.caBundle, error) || !ReadString(j, "dnsQuerySchem", s.dnsQuerySchem, error) ||
      !ReadString(j, "testHost", s.testHost, error) || !ReadRows(j, "envInfos", s.envInfos, error) ||
      !ReadRows(j, "envInfosBeifen", s.envInfosBeifen, error) ||
      !ReadString(j, "zipPassword", s.zipPassword, error)) {
    return std::nullopt;
  }
  s.raw = std::move(j);
  return s;
}

std::optional<DeploymentSettings> DeploymentSettings::LoadFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return std::nullopt;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string parseError;
  auto s = Parse(ss.str(), &parseError);
  if (!s) {
    if (error) *error = path + ": " + parseError;
    return std::nullopt;
  }
  if (!s->caBundle.empty() && std::filesystem::path(s->caBundle).is_relative()) {
    s->caBundle = (std::filesystem::path(path).parent_path() / s->caBundle).lexically_normal().string();
  }
  return s;
}

std::string DeploymentSettings::Describe() const {
  std::string out = "caBundle=" + (caBundle.empty() ? std::string("(system)") : caBundle) +
                    " dnsQuerySchem=" + dnsQuerySchem + " testHost=" + testHost + " envInfos=[";
  auto rows = [&](const std::vector<EnvInfoRow>& table) {
    std::string s;
    for (size_t i = 0; i < table.size(); ++i) {
      if (i) s += ", ";
      s += table[i].cgi + " " + table[i].host + " secret " + Mask(table[i].secret);
    }
    return s;
  };
  out += rows(envInfos) + "] envInfosBeifen=[" + rows(envInfosBeifen) + "] zipPassword " + Mask(zipPassword);
  return out;
}

const DeploymentSettings& Settings() { return Current(); }

void InstallDeploymentSettings(DeploymentSettings settings) {
  net::SetCaBundle(settings.caBundle);
  Current() = std::move(settings);
}

bool LoadDeploymentSettingsAtStart(int argc, const char* const* argv, const std::string& fallbackFolder) {
  std::string path;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--settings" && i + 1 < argc) {
      path = argv[++i];
    } else if (a.rfind("--settings=", 0) == 0) {
      path = std::string(a.substr(11));
    }
  }
  if (path.empty() && !fallbackFolder.empty()) {
    auto candidate = std::filesystem::path(fallbackFolder) / "ferry_settings.json";
    std::error_code ec;
    if (std::filesystem::exists(candidate, ec)) path = candidate.string();
  }
  if (path.empty()) {
    Log::Warning("[Settings] no deployment settings file; using defaults");
    return true;
  }
  std::string error;
  auto s = DeploymentSettings::LoadFile(path, &error);
  if (!s) {
    Log::Error("[Settings] " + error);
    return false;
  }
  Log::Info("[Settings] " + path + ": " + s->Describe());
  InstallDeploymentSettings(std::move(*s));
  return true;
}

}  // namespace ferry::platform
