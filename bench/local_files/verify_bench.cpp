// Verifying installed folders (a launch with nothing to download) against what a user would run by
// hand: `find | xargs -P<cores> md5sum` over the same files. Page cache warm for both; best of a
// few runs. Run it under `taskset -c 0,1` for the two-core figure (nproc follows the mask).
//
//   verify_bench [files=16000] [file KB=64] [folders=8]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ferry/launch/app_hot_update_download_handler.h"
#include "ferry/net/md5.h"
#include "ferry/platform/application.h"
#include "ferry/platform/component.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/game_object.h"
#include "ferry/platform/log.h"
#include "ferry/platform/worker_pool.h"

namespace fs = std::filesystem;
using namespace ferry::platform;
using namespace Framework::Inner;
using Clock = std::chrono::steady_clock;

namespace {

// Adds nothing to Component; it exists so that there is an object to start the coroutine on.
class Owner : public Component {};

// Result of one verification pass. Both durations are in seconds; longestFrame is converted to
// milliseconds only when printed.
struct Run {
  double seconds = 0;
  uint64_t frames = 0;
  double longestFrame = 0;
};

// Starts the check as a coroutine and drives it by running engine frames back to back until it
// ends. The time therefore covers the work in the frames and any waiting between them.
Run Verify(AppHotUpdateDownloadHandler& handler, Owner* owner, const std::vector<AssetHotUpdateData>& folders) {
  Run r;
  const uint64_t first = Engine::Get().frameCount();
  const auto t0 = Clock::now();
  auto task = owner->StartCoroutine(handler.CheckFoldersMD5Legality_IE(folders, {}));
  while (task.Running()) {
    const auto f0 = Clock::now();
    Engine::Get().Frame(1.0 / 60);
    // Keeps the worst single frame, which shows how long the check can hold up the main thread.
    r.longestFrame = std::max(r.longestFrame, std::chrono::duration<double>(Clock::now() - f0).count());
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.frames = Engine::Get().frameCount() - first;
  // Every file matches its recorded hash, so nothing should be queued. An entry here means the
  // pass did not measure the intended case, and the run aborts.
  if (!handler.downloadingAssets.empty()) std::abort();
  return r;
}

double Shell(const std::string& cmd) {
  const auto t0 = Clock::now();
  if (std::system(cmd.c_str()) != 0) std::abort();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 16000;
  const int kb = argc > 2 ? std::atoi(argv[2]) : 64;
  // Must be at least 1, because the file loop takes i % folderCount.
  const int folderCount = argc > 3 ? std::atoi(argv[3]) : 8;
  Log::SetConsoleEnabled(false);
  char tmpl[] = "/tmp/ferry-verify-bench-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  ApplicationConfig config;
  config.dataPath = (dir / "data").string();
  Application::Configure(config);

  std::vector<AssetHotUpdateData> folders(folderCount);
  std::string bytes(static_cast<size_t>(kb) * 1024, '\0');
  uint32_t x = 7;
  for (int i = 0; i < files; ++i) {
    // Files are dealt out in turn: with 8 folders, file 9 goes to Folder1, and 16000 files make
    // 2000 per folder.
    AssetHotUpdateData& folder = folders[i % folderCount];
    folder.AssetName = "Folder" + std::to_string(i % folderCount);
    // x carries on from one file to the next instead of restarting, so the files don't all share
    // the same content.
    for (char& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    const std::string name = "sub/f" + std::to_string(i) + ".bin";
    const fs::path path = dir / "data" / folder.AssetName / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The hash is taken from the file on disk, after the temporary stream above has closed it. The
    // name is relative to the folder, not to the data path.
    folder.MD5Codes.emplace_back(name, MD5::GetMD5HashFromFile(path.string()));
  }

  AppHotUpdateDownloadHandler handler;
  Owner* owner = GameObject::Create("owner")->AddComponent<Owner>();
  // Null separators keep any path intact. Batches of 256 let xargs spread the work over processes:
  // 16000 files make 63 md5sum calls.
  const std::string md5sum = "find '" + (dir / "data").string() +
                             "' -type f -print0 | xargs -0 -n 256 -P\"$(nproc)\" md5sum > /dev/null";
  Shell(md5sum);  // warms the page cache
  Run best;
  double shell = 1e9;
  // The two sides alternate, so a slow spell on the machine is likely to touch both.
  for (int i = 0; i < 3; ++i) {
    Run r = Verify(handler, owner, folders);
    // The whole Run is kept, so the frame count and longest frame belong to the fastest pass. The
    // i == 0 test is needed because best.seconds starts at 0 and no pass could beat it.
    if (i == 0 || r.seconds < best.seconds) best = r;
    shell = std::min(shell, Shell(md5sum));
  }
  std::printf("verify %d files of %d KB in %d folders, %zu workers: ours %.3f s (%llu frames, longest %.1f ms), "
              "xargs -P md5sum %.3f s, ratio %.2f\n",
              files, kb, folderCount, Workers().size(), best.seconds, static_cast<unsigned long long>(best.frames),
              best.longestFrame * 1e3, shell, best.seconds / shell);
  Engine::Get().Reset();
  fs::remove_all(dir);
  return 0;
}
