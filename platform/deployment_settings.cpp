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

#include "ferry/platform/code_signature.h"
#include "ferry/platform/log.h"
#include "ferry/platform/uri.h"

namespace ferry::platform {
namespace {

// Every key read from the file, here or by its reader elsewhere; docs/settings.md lists them all.
constexpr std::string_view kKnownKeys[] = {
    "caBundle", "maxResponseBytes", "dnsQuerySchem", "testHost", "envInfos", "envInfosBeifen",
    "zipPassword", "maxRepairRounds", "downloadStallSeconds", "httpDnsLookupFailureLimit",
    "maxParallelDownloads", "fontFile", "javaClassPath", "libjvm", "javaOptions",
    "codeSigningPublicKey", "aotMetaAssemblyNames", "androidGalleryRoot", "retryBaseSeconds",
    "retryMaxSeconds", "maxLogLineBytes", "downloadMinBytesPerSecond", "downloadMinRateSeconds",
};
constexpr std::string_view kRowKeys[] = {"cgi", "host", "secret"};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Edits (insert, delete, replace) between a and b, letter case ignored.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "unknown key K" and, when a known key lies within a third of the longer one's length (two edits
// at least), "; did you mean N?". Further from every known key, it is a note of the publisher's own.
std::string UnknownKeyWarning(const std::string& key, std::span<const std::string_view> known) {
  std::string_view nearest;
  size_t best = SIZE_MAX;
  for (std::string_view k : known) {
    const size_t d = EditDistance(key, k);
    if (d <= std::max<size_t>(2, std::max(key.size(), k.size()) / 3) && d < best) {
      best = d;
      nearest = k;
    }
  }
  std::string out = "unknown key " + key;
  if (!nearest.empty()) out += "; did you mean " + std::string(nearest) + "?";
  return out;
}

void NoteUnknownKeys(const Json& object, std::span<const std::string_view> known, const std::string& where,
                     std::vector<std::string>& seen, std::vector<std::string>& warnings) {
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) != known.end()) continue;
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    warnings.push_back(where + UnknownKeyWarning(key, known));
  }
}

// Allocated once and not destroyed, so the settings can still be read while static objects are
// torn down at exit.
DeploymentSettings& Current() {
  static auto* s = new DeploymentSettings();
  return *s;
}

std::vector<std::function<void(const DeploymentSettings&)>>& Appliers() {
  static auto* appliers = new std::vector<std::function<void(const DeploymentSettings&)>>();
  return *appliers;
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

// An empty secret passes, as a row may have none. Otherwise "ab" repeated 16 times passes, while
// "AB" repeated 16 times or a text of 31 digits does not.
bool IsRowSecret(const std::string& secret) {
  return secret.empty() || (secret.size() == 32 && std::all_of(secret.begin(), secret.end(), [](char c) {
                              return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                            }));
}

// An array of strings; what names it in the error ("an array of strings").
bool ReadStrings(const Json& j, const char* key, const char* what, std::vector<std::string>& out, std::string* error) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_array() || !std::all_of(it->begin(), it->end(), [](const Json& o) { return o.is_string(); })) {
    if (error) *error = std::string("\"") + key + "\" must be " + what;
    return false;
  }
  out = it->get<std::vector<std::string>>();
  return true;
}

bool IsCodeFileName(const std::string& name) {
  return name.size() > 4 && name.ends_with(".dll") && name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

// Eight file names ending ".dll", each a name of the code folder itself.
bool ReadCodeFileNames(const Json& j, std::vector<std::string>& out, std::string* error) {
  const char* what = "an array of 8 file names ending \".dll\"";
  if (!ReadStrings(j, "aotMetaAssemblyNames", what, out, error)) return false;
  if (out.empty() || (out.size() == 8 && std::all_of(out.begin(), out.end(), IsCodeFileName))) return true;
  if (error) *error = std::string("\"aotMetaAssemblyNames\" must be ") + what;
  return false;
}

// A key of another type must not read as "absent", which would run unsigned code; a key that
// cannot verify anything would refuse the first code load, after the whole update.
bool CheckCodeSigningKey(const Json& j, std::string& key, std::string* error) {
  if (!ReadString(j, "codeSigningPublicKey", key, error)) return false;
  if (!key.empty() && !IsEd25519PublicKey(key)) {
    if (error) *error = "\"codeSigningPublicKey\" is not an Ed25519 public key (PEM text, \"-----BEGIN PUBLIC KEY-----\")";
    return false;
  }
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
    if (!IsRowSecret(r.secret)) {
      if (error) *error = where + ": \"secret\" must be 32 lower-case hex digits or empty";
      return false;
    }
    if (auto why = BaseAddressProblem(r.host)) {
      if (error) *error = where + ": \"host\" " + *why;
      return false;
    }
    out.push_back(std::move(r));
  }
  return true;
}

bool ReadPositiveCount(const Json& j, const char* key, uint64_t& out, std::string* error) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  // The JSON parser stores whole numbers without a minus sign as unsigned, so -5 and 1.0 are
  // refused here along with 0.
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
  // Opening a folder for reading succeeds on Linux, so the kind of file is checked as well.
  if (!std::filesystem::is_regular_file(file, ec)) return std::string("not a file");
  return std::nullopt;
}

// A number of seconds above 0 and at most a day.
bool ReadSeconds(const Json& j, const char* key, std::optional<double>& out, std::string* error) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_number() || !(it->get<double>() > 0) || it->get<double>() > 86400) {
    if (error) *error = std::string("\"") + key + "\" must be a number of seconds above 0, at most 86400";
    return false;
  }
  out = it->get<double>();
  return true;
}

// An integer member within [low, high]; what names the range in the error ("an integer from 1 to 64").
bool ReadIntInRange(const Json& j, const char* key, int low, int high, const char* what, int& out,
                    std::string* error) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  // A fraction form such as 30.0 is not an integer to the parser and is refused. An unsigned value
  // of 2^63 or more turns negative in the conversion and so falls below low, which is 1 in the
  // calls here.
  if (!it->is_number_integer() || it->get<int64_t>() < low || it->get<int64_t>() > high) {
    if (error) *error = std::string("\"") + key + "\" must be " + what;
    return false;
  }
  out = static_cast<int>(it->get<int64_t>());
  return true;
}

std::string Mask(const std::string& secret) { return secret.empty() ? "(empty)" : "(set)"; }

}  // namespace

namespace {

std::optional<DeploymentSettings> ParseSettings(std::string_view text, std::string* error) {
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
  if (!ReadPositiveCount(j, "maxResponseBytes", s.maxResponseBytes, error) ||
      !ReadPositiveCount(j, "maxLogLineBytes", s.maxLogLineBytes, error)) {
    return std::nullopt;
  }
  if (!ReadString(j, "caBundle", s.caBundle, error) || !ReadString(j, "dnsQuerySchem", s.dnsQuerySchem, error) ||
      !ReadString(j, "testHost", s.testHost, error) || !ReadRows(j, "envInfos", s.envInfos, error) ||
      !ReadRows(j, "envInfosBeifen", s.envInfosBeifen, error) ||
      !ReadString(j, "zipPassword", s.zipPassword, error) || !ReadString(j, "javaClassPath", s.javaClassPath, error) ||
      !ReadString(j, "libjvm", s.libjvm, error) ||
      !ReadStrings(j, "javaOptions", "an array of strings", s.javaOptions, error) ||
      !CheckCodeSigningKey(j, s.codeSigningPublicKey, error) || !ReadString(j, "fontFile", s.fontFile, error) ||
      !ReadString(j, "androidGalleryRoot", s.androidGalleryRoot, error) ||
      !ReadCodeFileNames(j, s.aotMetaAssemblyNames, error) ||
      !ReadSeconds(j, "retryBaseSeconds", s.retryBaseSeconds, error) ||
      !ReadSeconds(j, "retryMaxSeconds", s.retryMaxSeconds, error)) {
    return std::nullopt;
  }
  if (!s.testHost.empty()) {
    if (auto why = BaseAddressProblem(s.testHost)) {
      if (error) *error = "\"testHost\" " + *why;
      return std::nullopt;
    }
  }
  if (!ReadIntInRange(j, "maxRepairRounds", 1, 1000, "an integer from 1 to 1000", s.maxRepairRounds, error) ||
      !ReadIntInRange(j, "downloadStallSeconds", 1, 86400, "a whole number of seconds from 1 to 86400",
                      s.downloadStallSeconds, error) ||
      !ReadIntInRange(j, "downloadMinBytesPerSecond", 0, 1 << 30, "a whole number of bytes from 0 to 1073741824",
                      s.downloadMinBytesPerSecond, error) ||
      !ReadIntInRange(j, "downloadMinRateSeconds", 1, 86400, "a whole number of seconds from 1 to 86400",
                      s.downloadMinRateSeconds, error) ||
      !ReadIntInRange(j, "maxParallelDownloads", 1, 64, "an integer from 1 to 64", s.maxParallelDownloads, error) ||
      !ReadIntInRange(j, "httpDnsLookupFailureLimit", 1, INT32_MAX, "an integer from 1 to 2147483647",
                      s.httpDnsLookupFailureLimit, error)) {
    return std::nullopt;
  }
  std::vector<std::string> seen;
  NoteUnknownKeys(j, kKnownKeys, "", seen, s.warnings);
  for (const char* table : {"envInfos", "envInfosBeifen"}) {
    seen.clear();
    auto rows = j.find(table);  // an array of objects, or absent, by now
    for (size_t i = 0; rows != j.end() && rows->is_array() && i < rows->size(); ++i)
      NoteUnknownKeys((*rows)[i], kRowKeys, std::string(table) + "[" + std::to_string(i) + "]: ", seen, s.warnings);
  }
  s.raw = std::move(j);
  return s;
}

}  // namespace

Result<DeploymentSettings> DeploymentSettings::Parse(std::string_view text) {
  std::string error;
  auto s = ParseSettings(text, &error);
  if (!s) {
    const bool syntax = error.starts_with("not valid JSON");
    return Error::Of(ErrorCategory::Parse, syntax ? ParseCode::Syntax : ParseCode::Value, std::move(error));
  }
  return std::move(*s);
}

std::span<const std::string_view> KnownSettingsKeys() { return kKnownKeys; }
std::span<const std::string_view> KnownServerRowKeys() { return kRowKeys; }

std::optional<std::string> BaseAddressProblem(std::string_view address) {
  const std::string shape = " (give \"https://name\" or \"http://name\", a port allowed, nothing after)";
  const std::string quoted = "\"" + std::string(address) + "\"";
  if (address.empty()) return "is empty" + shape;
  const size_t colon = address.find("://");
  if (colon == std::string_view::npos) return quoted + " has no scheme" + shape;
  std::string scheme = UriScheme(address);
  if (scheme != "http" && scheme != "https") return quoted + " has the scheme " + scheme + shape;
  const std::string_view rest = address.substr(colon + 3);
  const size_t end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end);
  if (authority.empty() || authority.back() == ':') return quoted + " has no host" + shape;
  if (authority.find('@') != std::string_view::npos) return quoted + " has user information" + shape;
  if (!UriHost(address, Brackets::Keep)) return quoted + " has no host that parses" + shape;
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view tail = rest.substr(end);
  if (tail == "/") return quoted + " ends with a slash" + shape;
  if (tail[0] == '/') {
    const std::string_view path = tail.substr(0, tail.find_first_of("?#"));
    return quoted + " has a path (" + std::string(path) + ")" + shape;
  }
  if (tail[0] == '?') return quoted + " has a query" + shape;
  return quoted + " has a fragment" + shape;
}

Result<DeploymentSettings> DeploymentSettings::LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error::OfErrno(errno, "cannot read " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  auto s = Parse(ss.str());
  if (!s) {
    Error e = std::move(s).error();
    e.text = path + ": " + e.text;
    return e;
  }
  if (!s->caBundle.empty() && std::filesystem::path(s->caBundle).is_relative()) {
    s->caBundle = (std::filesystem::path(path).parent_path() / s->caBundle).lexically_normal().string();
  }
  // The files are checked here, where the cause is plain: a missing bundle would otherwise fail
  // every HTTPS transfer later as "error setting certificate file". FERRY_LIBJVM replaces libjvm.
  std::vector<std::pair<const char*, std::string>> files = {{"caBundle", s->caBundle}};
  if (!std::getenv("FERRY_LIBJVM")) files.emplace_back("libjvm", s->libjvm);
  for (const auto& [key, file] : files) {
    if (file.empty()) continue;
    if (auto why = UnreadableFile(file)) {
      return Error::Of(ErrorCategory::Parse, ParseCode::Value,
                       path + ": \"" + key + "\" names " + file + ", which cannot be read (" + *why + ")");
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
  Log::SetMaxLineBytes(static_cast<size_t>(settings.maxLogLineBytes));
  Current() = std::move(settings);
  for (const auto& apply : Appliers()) apply(Current());
}

void AddDeploymentSettingsApplier(std::function<void(const DeploymentSettings&)> apply) {
  Appliers().push_back(std::move(apply));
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
  auto s = DeploymentSettings::LoadFile(path);
  if (!s) {
    Log::Error("[Settings] " + s.error().text);
    return false;
  }
  Log::Info("[Settings] " + path + ": " + s->Describe());
  for (const auto& w : s->warnings) Log::Warning("[Settings] " + w);
  InstallDeploymentSettings(std::move(*s));
  return true;
}

}  // namespace ferry::platform
