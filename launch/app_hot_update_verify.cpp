// Verification of the installed asset folders against the MD5 lists of the server copy.

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ferry/launch/app_hot_update_download_handler.h"
#include "ferry/launch/launch_paths.h"
#include "ferry/net/md5.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/log.h"
#include "ferry/platform/on_worker.h"
#include "ferry/platform/worker_pool.h"

namespace Framework::Inner {

namespace fs = std::filesystem;
using namespace ferry::platform;
using Clock = std::chrono::steady_clock;
using Outcome = MD5::FileHasher::Outcome;

namespace {

// Main-thread time per frame spent reporting results, or waiting for the next one.
Clock::duration FrameBudget() {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(0.25 / std::max(1, Engine::Get().TargetFrameRate())));
}

// More hashing jobs than the cores this process may run on only take turns with the main thread.
size_t UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return std::max(1u, std::thread::hardware_concurrency());
  return std::max(1, CPU_COUNT(&set));
}

// The files of all folders being verified, hashed by worker jobs that take them in list order.
// Each result is published once under the mutex; the main thread reads them in list order.
struct HashRun {
  struct File {
    std::string path;
    std::string expected;
    size_t folder;
  };
  struct Result {
    Outcome outcome = Outcome::Missing;
    std::string digest;
    bool ready = false;
  };

  HashRun(std::vector<File> list, size_t folderCount)
      : files(std::move(list)), results(files.size()), firstBad(folderCount) {
    for (auto& bad : firstBad) bad = std::numeric_limits<size_t>::max();
  }

  void Work() {
    MD5::FileHasher hasher;
    for (;;) {
      if (stop) return;
      const size_t i = next.fetch_add(1);
      if (i >= files.size()) return;
      const File& f = files[i];
      Result r;
      // Nothing after a folder's first bad file is reported, so it need not be read. Files are
      // taken in order, so every file before the first bad one is still hashed.
      if (i < firstBad[f.folder].load()) {
        r.outcome = hasher.Hash(f.path, r.digest);
        if (r.outcome != Outcome::Hashed || r.digest != f.expected) {
          size_t seen = firstBad[f.folder].load();
          while (i < seen && !firstBad[f.folder].compare_exchange_weak(seen, i)) {
          }
        }
      }
      r.ready = true;
      {
        std::lock_guard lock(mutex);
        results[i] = std::move(r);
      }
      arrived.notify_one();
    }
  }

  // The result of file i, once it is in; nothing if the deadline passes first.
  std::optional<Result> Take(size_t i, Clock::time_point deadline) {
    std::unique_lock lock(mutex);
    if (!arrived.wait_until(lock, deadline, [&] { return results[i].ready; })) return std::nullopt;
    return std::move(results[i]);
  }

  const std::vector<File> files;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Result> results;
  std::vector<std::atomic<size_t>> firstBad;  // per folder, the lowest index found bad
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
};

// The owner gone, the workers finish the file at hand and take no more.
struct StopOnExit {
  std::shared_ptr<HashRun> run;
  ~StopOnExit() { run->stop = true; }
};

}  // namespace

FrameTask AppHotUpdateDownloadHandler::CheckAllFilesMD5Legality_IE(AssetHotUpdateData updateData) {
  FrameTask check = CheckFoldersMD5Legality_IE({std::move(updateData)}, {});
  co_await check;
}

FrameTask AppHotUpdateDownloadHandler::CheckFoldersMD5Legality_IE(std::vector<AssetHotUpdateData> folders,
                                                                  std::map<std::string, std::string> notUnpacked) {
  // Every file of every installed folder is hashed at once on the workers, so that a launch with
  // nothing to download pays for the hashing divided by the cores; the results are reported here
  // in list order, as many per frame as the frame's budget allows.
  // The list of every file, and the room for its results, are as long as the content: they are
  // made on a worker while this waits.
  enum class Kind { NotInstalled, NotUnpacked, Installed };
  struct Plan {
    std::vector<Kind> kinds;
    std::vector<size_t> firstFile;
    std::shared_ptr<HashRun> run;
  };
  std::vector<fs::path> dirs;  // per folder; empty: not unpacked
  for (const AssetHotUpdateData& folder : folders)
    dirs.push_back(notUnpacked.count(folder.AssetName) ? fs::path() : fs::path(DataPath(folder.AssetName)));
  Result<Plan> planned = co_await OnWorker([&] {
    Plan plan;
    std::vector<HashRun::File> files;
    for (size_t k = 0; k < folders.size(); ++k) {
      plan.firstFile.push_back(files.size());
      const fs::path& dir = dirs[k];
      std::error_code ec;
      if (dir.empty()) {
        plan.kinds.push_back(Kind::NotUnpacked);
      } else if (!fs::is_directory(dir, ec)) {
        plan.kinds.push_back(Kind::NotInstalled);
      } else {
        plan.kinds.push_back(Kind::Installed);
        for (const auto& f : folders[k].MD5Codes) files.push_back({(dir / f.fileName).string(), f.md5Code, k});
      }
    }
    plan.run = std::make_shared<HashRun>(std::move(files), folders.size());
    return plan;
  });
  if (!planned) {
    // Nothing could be checked, so nothing counts as installed.
    Log::Error("[GameEntry]: cannot list the files to verify: " + planned.error().ToString());
    for (const AssetHotUpdateData& folder : folders) {
      folderFailures_[folder.AssetName] = "not verified: " + planned.error().text;
      downloadingAssets.push_back(folder);
    }
    co_return;
  }
  const std::vector<Kind>& kinds = planned->kinds;
  const std::vector<size_t>& firstFile = planned->firstFile;
  std::shared_ptr<HashRun> run = planned->run;
  StopOnExit guard{run};
  // Hashed at low priority: the frames that report the results go first, the hashing takes
  // what processors are left (all of them, on an idle machine).
  const size_t jobs = std::min({BackgroundWorkers().size(), UsableCores(), run->files.size()});
  // A pool that is shutting down takes no job: then nothing is reported, and nothing installed.
  for (size_t j = 0; j < jobs; ++j) BackgroundWorkers().Submit([run] { run->Work(); });

  const Clock::duration budget = FrameBudget();
  Clock::time_point frameEnd = Clock::now() + budget;
  for (size_t k = 0; k < folders.size(); ++k) {
    const AssetHotUpdateData& folder = folders[k];
    if (kinds[k] == Kind::NotUnpacked) {
      folderFailures_[folder.AssetName] = "unpacking failed: " + notUnpacked[folder.AssetName];
      downloadingAssets.push_back(folder);
      continue;
    }
    if (kinds[k] == Kind::NotInstalled) continue;
    for (size_t j = 0; j < folder.MD5Codes.size(); ++j) {
      std::optional<HashRun::Result> r;
      while (!(r = run->Take(firstFile[k] + j, frameEnd))) {
        co_await NextFrame();
        frameEnd = Clock::now() + budget;
      }
      const File2MD5Code& f = folder.MD5Codes[j];
      if (r->outcome == Outcome::Missing) {
        Log::Error("[GameEntry]: 文件" + f.fileName + "缺失！");
        folderFailures_[folder.AssetName] = "file " + f.fileName + " is missing";
        downloadingAssets.push_back(folder);
        break;
      }
      if (r->digest != f.md5Code) {
        Log::Error("[GameEntry]: 文件" + f.fileName + "MD5码检验不通过！cur:" + r->digest + ", check:" + f.md5Code + " ");
        folderFailures_[folder.AssetName] = "file " + f.fileName + " does not match its MD5";
        downloadingAssets.push_back(folder);
        break;
      }
      Log::Info("[GameEntry]: 文件" + f.fileName + "校验通过！");
      if (Clock::now() > frameEnd) {
        co_await NextFrame();
        frameEnd = Clock::now() + budget;
      }
    }
  }
}

}  // namespace Framework::Inner
