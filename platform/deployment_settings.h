#pragma once
// Deployment settings: the values a build is shipped with rather than compiled with. One JSON
// file, read once at start (see docs/settings.md for its keys): the CA bundle, the default
// DNS-over-HTTPS query prefix, the test server, the two hot-patch server tables, the zip
// password and the archive transfers' silence limit. Secrets (row keys, the password) never reach the log: Describe() masks them.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ferry/platform/json.h"

#include "ferry/platform/error.h"

namespace ferry::platform {

// One row of a hot-patch server table: a game identifier, its server's base address
// ("https://name", no path, no trailing slash) and a per-game key (32 lower-case hex digits or
// empty; carried, never sent).
struct EnvInfoRow {
  std::string cgi;
  std::string host;
  std::string secret;
};

struct DeploymentSettings {
  std::string caBundle;       // PEM file of trusted authorities; empty: the system's
  // Largest answer body that the network transports keep in memory; a longer one fails.
  uint64_t maxResponseBytes = 64 * 1024 * 1024;
  uint64_t maxLogLineBytes = 64 * 1024;  // a longer log line is cut, with a note of what was left out
  std::string dnsQuerySchem;  // "https://<service>/resolve?name="
  std::string testHost;       // base address of the test hot-patch server
  std::vector<EnvInfoRow> envInfos;        // main server table (6 rows shipped)
  std::vector<EnvInfoRow> envInfosBeifen;  // backup server table (1 row shipped)
  std::string zipPassword;    // password of the asset archives
  // Rounds of download and verification one asset folder may fail in a row before the player is
  // asked whether to go on; at least 1.
  int maxRepairRounds = 3;
  int downloadStallSeconds = 30;  // an archive transfer silent this long fails (whole seconds, >= 1)
  // An archive transfer slower than downloadMinBytesPerSecond for downloadMinRateSeconds in a row
  // fails, however often a byte arrives; 0 bytes per second: no minimum.
  int downloadMinBytesPerSecond = 1024;
  int downloadMinRateSeconds = 60;
  // Asset folders downloaded at once; 1 takes them one after another.
  int maxParallelDownloads = 1;
  // Back-to-back failed DNS-over-HTTPS lookups, with every download going through it first,
  // before the player gets the download dialog.
  int httpDnsLookupFailureLimit = 6;
  // The retry backoff's first and longest windows, in seconds (0 < s <= 86400); absent: the
  // backoff's own (net/retry_backoff.h).
  std::optional<double> retryBaseSeconds;
  std::optional<double> retryMaxSeconds;
  // Desktop: the Java VM that runs the SDK's Java side (jars joined with ':', the libjvm.so,
  // further options); FERRY_JAVA_CLASS_PATH, FERRY_LIBJVM and FERRY_JAVA_OPTIONS replace each
  // (platform/java/java_vm.h).
  std::string javaClassPath;
  std::string libjvm;
  std::vector<std::string> javaOptions;
  std::string fontFile;              // the window's font; empty: fontconfig's
  std::string codeSigningPublicKey;  // PEM text of the Ed25519 key the code is signed with; empty: none
  // The eight supplementary code files loaded before "HotUpdate.dll", in order; empty: the
  // built-in list.
  std::vector<std::string> aotMetaAssemblyNames;
  std::string androidGalleryRoot;  // ends in '/'; empty: the device's (util/save_image_to_gallry.h)
  // The whole file as read, for keys of a publisher's own: every key Ferry reads has its field.
  Json raw = Json::object();
  // What the start-up should warn about without refusing the file: each key that no reader
  // knows, once, with the nearest known key when one is close
  // ("unknown key zipPasword; did you mean zipPassword?").
  std::vector<std::string> warnings;

  // A relative caBundle is taken relative to the settings file's folder.
  // A file that cannot be read is a storage error with its errno; the rest are parse errors.
  static Result<DeploymentSettings> LoadFile(const std::string& path);
  // Known keys must have the documented types and ranges; unknown keys are kept in raw and
  // named in warnings. Host addresses must be "http(s)://name[:port]", nothing after; a code
  // signing key must be an Ed25519 public key. Error texts never quote a secret.
  static Result<DeploymentSettings> Parse(std::string_view text);

  // One line for the log, secrets masked.
  std::string Describe() const;
};

// Every top-level key of the settings (the members above), and the keys of a server row: one table
// each in deployment_settings.cpp, to which a new member's key is added (and docs/settings.md,
// which a test holds equal).
std::span<const std::string_view> KnownSettingsKeys();
std::span<const std::string_view> KnownServerRowKeys();

// Why address cannot serve as a server's base address ("http://name" or "https://name", a port
// allowed, no path, query, fragment or trailing slash), or nothing when it can.
std::optional<std::string> BaseAddressProblem(std::string_view address);

// The process-wide settings (defaults until Install). Main thread.
const DeploymentSettings& Settings();
// Replaces the process-wide settings, applies the log's line bound and runs every applier.
void InstallDeploymentSettings(DeploymentSettings settings);
// Adds to what InstallDeploymentSettings applies: how a library above this one takes its part of
// the settings (the HTTP stack its CA bundle) without the settings depending on it. Appliers run
// in the order added, on the main thread; a library adds its own while the program starts.
void AddDeploymentSettingsApplier(std::function<void(const DeploymentSettings&)> apply);

// Start-up: the file named by "--settings <path>" or "--settings=<path>" on the command line,
// else "ferry_settings.json" in fallbackFolder (the package folder) when it exists. Installs it
// and logs Describe(); false (with the reason logged) when a named or found file is unusable.
bool LoadDeploymentSettingsAtStart(int argc, const char* const* argv, const std::string& fallbackFolder);

}  // namespace ferry::platform
