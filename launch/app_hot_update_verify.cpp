// Verification of the installed asset folders against the MD5 lists of the server copy.

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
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
#include "ferry/platform/worker_pool.h"
#include "ferry/platform/worker_done.h"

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
// Each result is published once under the mutex; the main thread reads them in list order. Per
// file only its outcome is kept (a few bytes): paths are made as each file is taken, the digests
// expected are read from the folders' shared lists, and only a digest that does not match is
// kept, for its log line.
struct HashRun {
  struct Folder {
    fs::path dir;
    File2MD5CodeList files;  // shared with the folder's entry
    size_t first = 0;        // index of its first file in the run
  };
  struct Result {
    Outcome outcome = Outcome::Missing;
    bool matches = false;
    bool ready = false;
  };

  explicit HashRun(std::vector<Folder> list) : folders(std::move(list)), firstBad(folders.size()) {
    for (const Folder& f : folders) count += f.files.size();
    results.resize(count);
    for (auto& bad : firstBad) bad = std::numeric_limits<size_t>::max();
  }

  void Work() {
    MD5::FileHasher hasher;
    std::string digest;
    size_t k = 0;  // the folder of file i: files are taken in increasing order
    for (;;) {
      if (stop) return;
      const size_t i = next.fetch_add(1);
      if (i >= count) return;
      while (i >= folders[k].first + folders[k].files.size()) ++k;
      const File2MD5Code& f = folders[k].files[i - folders[k].first];
      Result r;
      digest.clear();
      // Nothing after a folder's first bad file is reported, so it need not be read. Files are
      // taken in order, so every file before the first bad one is still hashed.
      if (i < firstBad[k].load()) {
        r.outcome = hasher.Hash((folders[k].dir / f.fileName).string(), digest);
        r.matches = r.outcome == Outcome::Hashed && digest == f.md5Code;
        if (!r.matches) {
          size_t seen = firstBad[k].load();
          while (i < seen && !firstBad[k].compare_exchange_weak(seen, i)) {
          }
        }
      }
      r.ready = true;
      {
        std::lock_guard lock(mutex);
        results[i] = r;
        if (!r.matches && r.outcome != Outcome::Missing) mismatched[i] = digest;
      }
      arrived.notify_one();
    }
  }

  // The result of file i, once it is in; nothing if the deadline passes first.
  std::optional<Result> Take(size_t i, Clock::time_point deadline) {
    std::unique_lock lock(mutex);
    if (!arrived.wait_until(lock, deadline, [&] { return results[i].ready; })) return std::nullopt;
    return results[i];
  }

  // The digest found for file i, whose result said it does not match.
  std::string Found(size_t i) {
    std::lock_guard lock(mutex);
    auto it = mismatched.find(i);
    return it == mismatched.end() ? std::string() : it->second;
  }

  const std::vector<Folder> folders;
  size_t count = 0;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Result> results;
  std::map<size_t, std::string> mismatched;  // by file index: the digest found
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
  struct Plan : WorkerDone {
    std::vector<fs::path> dirs;  // per folder; empty: not unpacked
    std::vector<Kind> kinds;
    std::vector<size_t> firstFile;
    std::shared_ptr<HashRun> run;
  };
  auto plan = std::make_shared<Plan>();
  for (const AssetHotUpdateData& folder : folders)
    plan->dirs.push_back(notUnpacked.count(folder.AssetName) ? fs::path() : fs::path(DataPath(folder.AssetName)));
  // Shared with the worker, which may outlive this task; the folders' file lists are shared, not
  // copied, by the run.
  auto shared = std::make_shared<const std::vector<AssetHotUpdateData>>(std::move(folders));
  auto makeList = [plan, shared] {
    std::vector<HashRun::Folder> hashed;
    size_t files = 0;
    for (size_t k = 0; k < shared->size(); ++k) {
      plan->firstFile.push_back(files);
      const fs::path& dir = plan->dirs[k];
      std::error_code ec;
      if (dir.empty()) {
        plan->kinds.push_back(Kind::NotUnpacked);
      } else if (!fs::is_directory(dir, ec)) {
        plan->kinds.push_back(Kind::NotInstalled);
      } else {
        plan->kinds.push_back(Kind::Installed);
        hashed.push_back({dir, (*shared)[k].MD5Codes, files});
        files += (*shared)[k].MD5Codes.size();
      }
    }
    plan->run = std::make_shared<HashRun>(std::move(hashed));
    plan->Finish();
  };
  if (!Workers().Submit(makeList)) makeList();
  co_await plan;
  const std::vector<AssetHotUpdateData>& listed = *shared;
  const std::vector<Kind>& kinds = plan->kinds;
  const std::vector<size_t>& firstFile = plan->firstFile;
  std::shared_ptr<HashRun> run = plan->run;
  StopOnExit guard{run};
  // Hashed at low priority: the frames that report the results go first, the hashing takes
  // what processors are left (all of them, on an idle machine).
  const size_t jobs = std::min({BackgroundWorkers().size(), UsableCores(), run->count});
  // A pool that is shutting down takes no job: then nothing is reported, and nothing installed.
  for (size_t j = 0; j < jobs; ++j) BackgroundWorkers().Submit([run] { run->Work(); });

  const Clock::duration budget = FrameBudget();
  Clock::time_point frameEnd = Clock::now() + budget;
  for (size_t k = 0; k < listed.size(); ++k) {
    const AssetHotUpdateData& folder = listed[k];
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
      if (!r->matches) {
        const std::string found = run->Found(firstFile[k] + j);
        Log::Error("[GameEntry]: 文件" + f.fileName + "MD5码检验不通过！cur:" + found + ", check:" + f.md5Code + " ");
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
