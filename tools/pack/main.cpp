// ferry-pack: writes a release folder (asset archives and the server configuration) from a
// content folder, checks one (verify) and makes signing keys (keygen); see tools/pack/pack.h,
// tools/pack/verify.h and docs/release-layout.md.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "ferry/platform/log.h"
#include "tools/pack/command_line.h"
#include "tools/pack/pack.h"
#include "tools/pack/verify.h"

namespace {

using Clock = std::chrono::steady_clock;

// Set by SIGINT and SIGTERM; the packing loop stops at the next file and cleans up after itself.
std::atomic<bool> g_interrupted{false};
// A signal handler may touch an atomic only when it is lock-free; one built on a lock could
// deadlock if the signal arrived while the lock was held.
static_assert(std::atomic<bool>::is_always_lock_free);

// Does nothing but the store, since little else is permitted in a signal handler. Pack sees the
// flag through options.cancel.
void OnInterrupt(int) { g_interrupted.store(true); }

// Called by RunPack alone, so verify and keygen keep the default reaction to both signals.
// SA_RESTART lets interrupted reads and writes resume instead of failing in the middle of an
// archive.
void CatchInterrupts() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  // A second signal ends the process at once, for a packer stuck in one huge file.
  sa.sa_flags = SA_RESTART | SA_RESETHAND;
  // The reset to the default action applies to each signal by itself: after one SIGINT, a first
  // SIGTERM is still caught.
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// Units are powers of 1024, so 1536 gives "1.5 KB". The unit is chosen before rounding, so 1048575
// prints as "1024.0 KB" rather than "1.0 MB".
std::string Size(int64_t bytes) {
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
  } else if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
  } else if (bytes < int64_t{1024} * 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
  } else {
    std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / (1024 * 1024 * 1024));
  }
  return text;
}

// Bytes packed so far: a bar redrawn in place on a terminal; elsewhere (logs, CI) a plain line
// for every 5 % or, on a slow stretch, every 2 seconds.
class ConsoleProgress : public ferry::tools::PackProgress {
 public:
  ConsoleProgress(bool tty, bool quiet) : tty_(tty), quiet_(quiet) {}

  void Begin(int64_t totalBytes) override {
    // Advance divides by total_, so an empty or unknown total becomes 1.
    total_ = totalBytes > 0 ? totalBytes : 1;
    lastLine_ = Clock::now();
  }

  void Advance(const std::string& assetName, const std::string&, int64_t bytes) override {
    done_ += bytes;
    if (quiet_) return;
    // Capped because done_ can pass total_: the total is counted in the content folder, while a
    // signed code folder also packs the signatures made during the run.
    const int percent = static_cast<int>(std::min<int64_t>(done_ * 100 / total_, 100));
    const std::string amount = Size(done_) + " of " + Size(total_) + " (" + std::to_string(percent) + "%)";
    if (tty_) {
      constexpr int kWidth = 30;
      // Integer division rounds down: 45 percent gives 45 * 30 / 100 = 13 marks and 17 spaces.
      const int filled = percent * kWidth / 100;
      std::string line(1, '[');
      line.append(filled, '#').append(kWidth - filled, ' ').append("] ").append(amount).append(" ").append(assetName);
      // Padding to 78 columns wipes the rest of a longer earlier line, and cutting at 78 keeps a
      // long asset name from wrapping, after which the carriage return would no longer reach the
      // start of the bar.
      std::fprintf(stderr, "\r%-78.78s", line.c_str());
      barShown_ = true;
      return;
    }
    const auto now = Clock::now();
    // lastPercent_ starts at -5, so the first file prints a line even at 0 percent. The last
    // clause lets the finish through when the step is small, as from 98 to 100.
    if (percent >= lastPercent_ + 5 || now - lastLine_ >= std::chrono::seconds(2) || (percent == 100 && lastPercent_ < 100)) {
      std::fprintf(stderr, "packed %s\n", amount.c_str());
      lastPercent_ = percent;
      lastLine_ = now;
    }
  }

  void BeginAsset(const std::string& assetName, int index, int count) override {
    if (!quiet_ && !tty_) std::fprintf(stderr, "packing %s (%d/%d)\n", assetName.c_str(), index + 1, count);
  }

  void Note(const std::string& line) override {
    // Quiet mode still lets warnings through. They are recognised by their prefix alone, so a note
    // that must survive --quiet has to begin with "warning:".
    if (quiet_ && line.rfind("warning:", 0) != 0) return;
    ClearBar();
    std::fprintf(stderr, "%s\n", line.c_str());
  }

  void End() override { ClearBar(); }

  // Public because RunPack also calls it after a failure, when Pack returns without calling End.
  // The bar has to go before other text is written, or the two would share a line.
  void ClearBar() {
    if (!barShown_) return;
    std::fprintf(stderr, "\r%78s\r", "");
    barShown_ = false;
  }

 private:
  bool tty_, quiet_;
  int64_t total_ = 1, done_ = 0;
  int lastPercent_ = -5;
  Clock::time_point lastLine_;
  bool barShown_ = false;
};

bool Listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Works on a copy of the options, since the cancel flag has to be added to them. Returns the exit
// status that kUsage promises.
int RunPack(const ferry::tools::CommandLine& cl) {
  ferry::tools::PackOptions options = cl.options;
  options.cancel = &g_interrupted;
  CatchInterrupts();
  // Progress goes to stderr, so that is the stream tested; stdout may be piped without losing the
  // bar.
  ConsoleProgress progress(::isatty(STDERR_FILENO) == 1, cl.quiet);
  std::string error;
  bool usageMistake = false;
  auto result = ferry::tools::Pack(options, &progress, &error, &usageMistake);
  progress.ClearBar();
  // The flag counts only when packing failed: a signal that comes too late to stop the run leaves
  // it a success.
  if (!result && g_interrupted.load()) {
    std::cerr << "ferry-pack: interrupted; " << (options.outputDir / "HotUpdateConfig.json").string()
              << " was not changed\n";
    return 130;
  }
  if (!result) {
    std::cerr << "ferry-pack: " << error << "\n";
    return usageMistake ? 2 : 1;
  }
  if (cl.quiet) return 0;
  const auto& config = result->serverConfig;
  std::cout << "wrote " << (options.outputDir / "HotUpdateConfig.json").string() << ": "
            << config.AllNormalAssets.size() << " asset folders, HotUpdateVersion " << config.HotUpdateVersion << "\n";
  for (const auto& a : config.AllNormalAssets) {
    // The new list has to be tested first, because a new folder is in changedAssets as well.
    const char* state = Listed(result->newAssets, a.AssetName)       ? " (new) "
                        : Listed(result->changedAssets, a.AssetName) ? " (changed) "
                        : Listed(result->carriedAssets, a.AssetName) ? " (carried over) "
                                                                     : " (unchanged) ";
    std::cout << "  " << a.AssetName << " " << a.AssetVer << state << a.FolderName << " " << a.AssetSize << " bytes, "
              << a.MD5Codes.size() << " files\n";
  }
  for (const auto& name : result->removedAssets) std::cout << "  " << name << " removed\n";
  if (result->packageConfig) std::cout << "wrote " << options.packagePath.string() << "\n";
  return 0;
}

// Problems are printed even with --quiet, which silences just the summary of a release without
// problems.
int RunVerify(const ferry::tools::CommandLine& cl) {
  const auto report = ferry::tools::VerifyRelease(cl.verify);
  for (const auto& problem : report.problems) std::cerr << "ferry-pack: " << problem << "\n";
  const std::string release = cl.verify.releaseDir.string();
  if (!report.problems.empty()) {
    std::cerr << "ferry-pack: " << release << " has " << report.problems.size()
              << (report.problems.size() == 1 ? " problem" : " problems") << "\n";
    return 1;
  }
  if (!cl.quiet) {
    std::cout << release << ": " << report.archives << " archives";
    // Without a password the archives cannot be opened, so the summary says that the contents were
    // not checked.
    if (cl.verify.password.empty()) {
      std::cout << " present with their sizes; contents not checked (no password given)";
    } else {
      std::cout << ", " << report.files << " files match";
    }
    if (!cl.verify.publicKeyPem.empty()) std::cout << ", signatures valid";
    if (cl.verify.fetch) std::cout << ", " << report.addresses << " addresses answer";
    std::cout << "\n";
  }
  return 0;
}

int RunKeygen(const ferry::tools::CommandLine& cl) {
  std::string error;
  if (!ferry::tools::WriteSigningKeys(cl.keyDir, &error)) {
    std::cerr << "ferry-pack: " << error << "\n";
    return 1;
  }
  std::cout << "wrote " << (cl.keyDir / ferry::tools::kPrivateKeyName).string() << " (keep it secret; --sign-key)\n"
            << "wrote " << (cl.keyDir / ferry::tools::kPublicKeyName).string()
            << " (its text goes into the settings' \"codeSigningPublicKey\")\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The zip code reports through the engine log; its lines reach the user as notes and errors.
  ferry::platform::Log::SetConsoleEnabled(false);
  std::string error;
  auto cl = ferry::tools::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), &error);
  if (!cl) {
    std::cerr << "ferry-pack: " << error << "\n(ferry-pack --help lists the options)\n";
    return 2;
  }
  if (cl->help) {
    std::cout << ferry::tools::kUsage;
    return 0;
  }
  // Help and version are handled before the switch, because ParseCommandLine returns early for
  // them and leaves the command at its default, kPack.
  if (cl->version) {
    std::cout << "ferry-pack " << ferry::tools::kVersion << "\n";
    return 0;
  }
  switch (cl->command) {
    case ferry::tools::CommandLine::Command::kVerify:
      return RunVerify(*cl);
    case ferry::tools::CommandLine::Command::kKeygen:
      return RunKeygen(*cl);
    case ferry::tools::CommandLine::Command::kPack:
      break;
  }
  return RunPack(*cl);
}
