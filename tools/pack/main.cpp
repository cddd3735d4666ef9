// ferry-pack: writes a release folder (asset archives and the server configuration) from a
// content folder; see tools/pack/pack.h and docs/release-layout.md.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/log.h"
#include "tools/pack/pack.h"

namespace {

// A bar that redraws one line on a terminal; plain lines elsewhere (logs, CI).
class ConsoleProgress : public ferry::tools::PackProgress {
 public:
  ConsoleProgress(bool tty, bool quiet) : tty_(tty), quiet_(quiet) {}

  void Begin(int64_t totalBytes) override { total_ = totalBytes > 0 ? totalBytes : 1; }

  void Advance(const std::string& assetName, const std::string& fileName, int64_t bytes) override {
    done_ += bytes;
    if (quiet_) return;
    const int percent = static_cast<int>(done_ * 100 / total_);
    if (tty_) {
      constexpr int kWidth = 30;
      const int filled = percent * kWidth / 100;
      std::string line = "\r[" + std::string(filled, '#') + std::string(kWidth - filled, ' ') + "] " +
                         std::to_string(percent) + "% " + assetName;
      std::fprintf(stderr, "%-72s", line.c_str());
      barShown_ = true;
    }
    (void)fileName;
  }

  void BeginAsset(const std::string& assetName, int index, int count) override {
    if (!quiet_ && !tty_) std::fprintf(stderr, "packing %s (%d/%d)\n", assetName.c_str(), index + 1, count);
  }

  void Note(const std::string& line) override {
    if (quiet_ && line.rfind("warning:", 0) != 0) return;
    ClearBar();
    std::fprintf(stderr, "%s\n", line.c_str());
  }

  void End() override { ClearBar(); }

  void ClearBar() {
    if (!barShown_) return;
    std::fprintf(stderr, "\r%72s\r", "");
    barShown_ = false;
  }

 private:
  bool tty_, quiet_;
  int64_t total_ = 1, done_ = 0;
  bool barShown_ = false;
};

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
  ConsoleProgress progress(::isatty(STDERR_FILENO) == 1, cl->quiet);
  auto result = ferry::tools::Pack(cl->options, &progress, &error);
  progress.ClearBar();
  if (!result) {
    std::cerr << "ferry-pack: " << error << "\n";
    return 1;
  }
  if (!cl->quiet) {
    const auto& config = result->serverConfig;
    std::cout << "wrote " << (cl->options.outputDir / "HotUpdateConfig.json").string() << ": "
              << config.AllNormalAssets.size() << " asset folders, HotUpdateVersion " << config.HotUpdateVersion
              << "\n";
    for (const auto& a : config.AllNormalAssets) {
      const bool changed = std::find(result->changedAssets.begin(), result->changedAssets.end(), a.AssetName) !=
                           result->changedAssets.end();
      std::cout << "  " << a.AssetName << " " << a.AssetVer << (changed ? " (changed) " : " (unchanged) ")
                << a.FolderName << " " << a.AssetSize << " bytes, " << a.MD5Codes.size() << " files\n";
    }
    for (const auto& name : result->removedAssets) std::cout << "  " << name << " removed\n";
    if (result->packageConfig) std::cout << "wrote " << cl->options.packagePath.string() << "\n";
  }
  return 0;
}
