// Verification of an installed asset folder against the MD5 list of the server copy.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "launch/app_hot_update_download_handler.h"
#include "launch/launch_paths.h"
#include "net/md5.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/worker_pool.h"

namespace Framework::Inner {

namespace fs = std::filesystem;
using namespace ferry::platform;

namespace {

struct HashRun {
  struct Result {
    bool exists = false;
    std::string digest;
  };
  std::mutex mutex;
  std::vector<Result> results;
  bool finished = false;
  std::atomic<bool> stop{false};
};

struct StopOnExit {
  std::shared_ptr<HashRun> run;
  ~StopOnExit() { run->stop = true; }
};

}  // namespace

FrameTask AppHotUpdateDownloadHandler::CheckAllFilesMD5Legality_IE(AssetHotUpdateData updateData) {
  const std::string dir = DataPath(updateData.AssetName);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) co_return;
  // Hashing runs on a worker so that large files and long lists never hold up a frame; the
  // results are reported here in list order, as many per frame as the frame's budget allows.
  auto run = std::make_shared<HashRun>();
  StopOnExit guard{run};
  std::vector<std::string> paths;
  for (const auto& f : updateData.MD5Codes) paths.push_back((fs::path(dir) / f.fileName).string());
  std::vector<std::string> expected;
  for (const auto& f : updateData.MD5Codes) expected.push_back(f.md5Code);
  Workers().Submit([run, paths, expected] {
    for (size_t i = 0; i < paths.size() && !run->stop; ++i) {
      HashRun::Result r;
      std::error_code fec;
      r.exists = fs::is_regular_file(paths[i], fec);
      if (r.exists) r.digest = MD5::TryGetMD5HashFromFile(paths[i]).value_or("");
      bool bad = !r.exists || r.digest != expected[i];
      std::lock_guard lock(run->mutex);
      run->results.push_back(std::move(r));
      if (bad) break;
    }
    std::lock_guard lock(run->mutex);
    run->finished = true;
  });
  const double budget = 0.5 / std::max(1, Engine::Get().TargetFrameRate());
  size_t next = 0;
  while (true) {
    auto frameStart = std::chrono::steady_clock::now();
    std::vector<HashRun::Result> batch;
    bool finished;
    {
      std::lock_guard lock(run->mutex);
      for (size_t i = next; i < run->results.size(); ++i) batch.push_back(run->results[i]);
      finished = run->finished;
    }
    for (const auto& r : batch) {
      const File2MD5Code& f = updateData.MD5Codes[next++];
      if (!r.exists) {
        Log::Error("[GameEntry]: 文件" + f.fileName + "缺失！");
        folderFailures_[updateData.AssetName] = "file " + f.fileName + " is missing";
        downloadingAssets.push_back(updateData);
        co_return;
      }
      if (r.digest != f.md5Code) {
        Log::Error("[GameEntry]: 文件" + f.fileName + "MD5码检验不通过！cur:" + r.digest + ", check:" + f.md5Code + " ");
        folderFailures_[updateData.AssetName] = "file " + f.fileName + " does not match its MD5";
        downloadingAssets.push_back(updateData);
        co_return;
      }
      Log::Info("[GameEntry]: 文件" + f.fileName + "校验通过！");
      if (std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart).count() > budget) {
        co_await NextFrame();
        frameStart = std::chrono::steady_clock::now();
      }
    }
    if (finished && next >= updateData.MD5Codes.size()) co_return;
    if (finished && batch.empty()) co_return;
    co_await NextFrame();
  }
}

}  // namespace Framework::Inner
