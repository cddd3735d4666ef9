#include "ferry/platform/deployment_settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "ferry/platform/log.h"
#include "ferry/platform/net/net_thread.h"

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

bool IsRowSecret(const std::string& secret) {
  return secret.empty() || (secret.size() == 32 && std::all_of(secret.begin(), secret.end(), [](char c) {
                              return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                            }));
}

// The Java VM's keys are read by the VM's own start-up; only their types are checked here.
bool CheckJavaKeys(const Json& j, std::string* error) {
  std::string ignored;
  if (!ReadString(j, "javaClassPath", ignored, error) || !ReadString(j, "libjvm", ignored, error)) return false;
  auto it = j.find("javaOptions");
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_array() || !std::all_of(it->begin(), it->end(), [](const Json& o) { return o.is_string(); })) {
    if (error) *error = "\"javaOptions\" must be an array of strings";
    return false;
  }
  return true;
}

// A key of another type must not read as "absent", which would run unsigned code.
bool CheckCodeSigningKey(const Json& j, std::string* error) {
  std::string ignored;
  return ReadString(j, "codeSigningPublicKey", ignored, error);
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
    if (!IsRowSecret(r.secret)) {
      if (error) *error = where + ": \"secret\" must be 32 lower-case hex digits or empty";
      return false;
    }
    out.push_back(std::move(r));
  }
  return true;
}

bool ReadPositiveCount(const Json& j, const char* key, uint64_t& out, std::string* error) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_number_unsigned() || it->get<uint64_t>() == 0) {
    if (error) *error = std::string("\"") + key + "\" must be a whole number above 0";
    return false;
  }
  out = it->get<uint64_t>();
  return true;
}

// Why a file named by the settings cannot serve, or nothing when it can be read.
std::optional<std::string> UnreadableFile(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return std::string(std::strerror(errno));
  std::fclose(f);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::string("not a file");
  return std::nullopt;
}

// An integer member within [low, high]; what names the range in the error ("an integer from 1 to 64").
bool ReadIntInRange(const Json& j, const char* key, int low, int high, const char* what, int& out,
                    std::string* error) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_number_integer() || it->get<int64_t>() < low || it->get<int64_t>() > high) {
    if (error) *error = std::string("\"") + key + "\" must be " + what;
    return false;
  }
  out = static_cast<int>(it->get<int64_t>());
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
  if (!ReadPositiveCount(j, "maxResponseBytes", s.maxResponseBytes, error)) return std::nullopt;
  if (!ReadString(j, "caBundle", s.caBundle, error) || !ReadString(j, "dnsQuerySchem", s.dnsQuerySchem, error) ||
      !ReadString(j, "testHost", s.testHost, error) || !ReadRows(j, "envInfos", s.envInfos, error) ||
      !ReadRows(j, "envInfosBeifen", s.envInfosBeifen, error) ||
      !ReadString(j, "zipPassword", s.zipPassword, error) || !CheckJavaKeys(j, error) ||
      !CheckCodeSigningKey(j, error)) {
    return std::nullopt;
  }
  // Read where it is used (the UI painter), checked here with the other keys.
  if (std::string fontFile; !ReadString(j, "fontFile", fontFile, error)) return std::nullopt;
  if (!ReadIntInRange(j, "maxRepairRounds", 1, 1000, "an integer from 1 to 1000", s.maxRepairRounds, error) ||
      !ReadIntInRange(j, "downloadStallSeconds", 1, 86400, "a whole number of seconds from 1 to 86400",
                      s.downloadStallSeconds, error) ||
      !ReadIntInRange(j, "downloadMinBytesPerSecond", 0, 1 << 30, "a whole number of bytes from 0 to 1073741824",
                      s.downloadMinBytesPerSecond, error) ||
      !ReadIntInRange(j, "downloadMinRateSeconds", 1, 86400, "a whole number of seconds from 1 to 86400",
                      s.downloadMinRateSeconds, error) ||
      !ReadIntInRange(j, "maxParallelDownloads", 1, 64, "an integer from 1 to 64", s.maxParallelDownloads, error)) {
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
  // The files are checked here, where the cause is plain: a missing bundle would otherwise fail
  // every HTTPS transfer later as "error setting certificate file". FERRY_LIBJVM replaces libjvm.
  std::vector<std::pair<const char*, std::string>> files = {{"caBundle", s->caBundle}};
  if (auto it = s->raw.find("libjvm"); it != s->raw.end() && it->is_string() && !std::getenv("FERRY_LIBJVM"))
    files.emplace_back("libjvm", it->get<std::string>());
  for (const auto& [key, file] : files) {
    if (file.empty()) continue;
    if (auto why = UnreadableFile(file)) {
      if (error) *error = path + ": \"" + key + "\" names " + file + ", which cannot be read (" + *why + ")";
      return std::nullopt;
    }
  }
  return s;
}

std::string DeploymentSettings::Describe() const {
  std::string out = "caBundle=" + (caBundle.empty() ? std::string("(system)") : caBundle) +
                    " maxResponseBytes=" + std::to_string(maxResponseBytes) + " dnsQuerySchem=" + dnsQuerySchem +
                    " testHost=" + testHost + " envInfos=[";
  auto rows = [&](const std::vector<EnvInfoRow>& table) {
    std::string s;
    for (size_t i = 0; i < table.size(); ++i) {
      if (i) s += ", ";
      s += table[i].cgi + " " + table[i].host + " secret " + Mask(table[i].secret);
    }
    return s;
  };
  out += rows(envInfos) + "] envInfosBeifen=[" + rows(envInfosBeifen) + "] zipPassword " + Mask(zipPassword);
  out += " downloadStallSeconds=" + std::to_string(downloadStallSeconds);
  out += " maxParallelDownloads=" + std::to_string(maxParallelDownloads);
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
