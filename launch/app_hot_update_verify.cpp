// Verification of the installed asset folders against the MD5 lists of the server copy.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ferry/launch/app_hot_update_download_handler.h"
#include "ferry/launch/launch_paths.h"
#include "ferry/net/md5_batch.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/log.h"
#include "ferry/platform/on_worker.h"
#include "ferry/platform/worker_pool.h"

namespace Framework::Inner {

namespace fs = std::filesystem;
using namespace ferry::platform;
using Clock = std::chrono::steady_clock;
using Outcome = MD5Batch::Outcome;

namespace {

// Main-thread time per frame spent reporting results, or waiting for the next one.
Clock::duration FrameBudget() {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(0.25 / std::max(1, Engine::Get().TargetFrameRate())));
}

// The files of the installed folders, read from their shared lists: per file the batch makes a
// path as it takes it and keeps only the outcome, so a copy of 300,000 files is not copied again.
class FolderFiles : public MD5Batch::Files {
 public:
  struct Folder {
    fs::path dir;
    File2MD5CodeList files;
    size_t group = 0;  // its place among the folders verified
    size_t first = 0;  // its first file's index in the batch
  };
  explicit FolderFiles(std::vector<Folder> folders) : folders_(std::move(folders)) {
    for (const Folder& f : folders_) count_ += f.files.size();
  }
  size_t size() const override { return count_; }
  size_t Group(size_t i) const override { return At(i).group; }
  std::string Path(size_t i) const override {
    const Folder& f = At(i);
    return (f.dir / f.files[i - f.first].fileName).string();
  }
  std::string_view Expected(size_t i) const override {
    const Folder& f = At(i);
    return f.files[i - f.first].md5Code;
  }

 private:
  const Folder& At(size_t i) const {
    // The last folder that starts at or before i (every folder here has files).
    auto it = std::upper_bound(folders_.begin(), folders_.end(), i, [](size_t n, const Folder& f) { return n < f.first; });
    return *(it - 1);
  }

  std::vector<Folder> folders_;
  size_t count_ = 0;
};

// The owner gone, the workers finish the file at hand and take no more.
struct StopOnExit {
  std::shared_ptr<MD5Batch> batch;
  ~StopOnExit() { batch->Stop(); }
};

}  // namespace

bool AppHotUpdateDownloadHandler::FilePassed(const AssetHotUpdateData& folder, const File2MD5Code& f,
                                             MD5::FileHasher::Outcome outcome, const std::string& digest) {
  if (outcome == Outcome::Missing) {
    Log::Error("[GameEntry]: 文件" + f.fileName + "缺失！");
    folderFailures_[folder.AssetName] = "file " + f.fileName + " is missing";
    downloadingAssets.push_back(folder);
    return false;
  }
  if (digest != f.md5Code) {
    Log::Error("[GameEntry]: 文件" + f.fileName + "MD5码检验不通过！cur:" + digest + ", check:" + f.md5Code + " ");
    folderFailures_[folder.AssetName] = "file " + f.fileName + " does not match its MD5";
    downloadingAssets.push_back(folder);
    return false;
  }
  Log::Info("[GameEntry]: 文件" + f.fileName + "校验通过！");
  return true;
}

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
    std::shared_ptr<MD5Batch> batch;
  };
  std::vector<fs::path> dirs;  // per folder; empty: not unpacked
  for (const AssetHotUpdateData& folder : folders)
    dirs.push_back(notUnpacked.count(folder.AssetName) ? fs::path() : fs::path(DataPath(folder.AssetName)));
  // The folders' file lists are shared, not copied, by the batch.
  Result<Plan> planned = co_await OnWorker([&] {
    Plan plan;
    std::vector<FolderFiles::Folder> installed;
    size_t files = 0;
    for (size_t k = 0; k < folders.size(); ++k) {
      plan.firstFile.push_back(files);
      const fs::path& dir = dirs[k];
      std::error_code ec;
      if (dir.empty()) {
        plan.kinds.push_back(Kind::NotUnpacked);
      } else if (!fs::is_directory(dir, ec)) {
        plan.kinds.push_back(Kind::NotInstalled);
      } else {
        plan.kinds.push_back(Kind::Installed);
        const File2MD5CodeList& listed = folders[k].MD5Codes;
        if (!listed.empty()) installed.push_back({dir, listed, k, files});
        files += listed.size();
      }
    }
    plan.batch = MD5Batch::Create(std::make_shared<const FolderFiles>(std::move(installed)), folders.size());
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
  std::shared_ptr<MD5Batch> batch = planned->batch;
  StopOnExit guard{batch};
  // Hashed at low priority: the frames that report the results go first, the hashing takes
  // what processors are left (all of them, on an idle machine). Without a job (the pool is
  // shutting down) nothing is reported, and nothing installed.
  batch->Start(BackgroundWorkers());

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
      std::optional<MD5Batch::Result> r;
      while (!(r = batch->Take(firstFile[k] + j, frameEnd))) {
        co_await NextFrame();
        frameEnd = Clock::now() + budget;
      }
      if (!FilePassed(folder, folder.MD5Codes[j], r->outcome, r->digest)) break;
      if (Clock::now() > frameEnd) {
        co_await NextFrame();
        frameEnd = Clock::now() + budget;
      }
    }
  }
}

}  // namespace Framework::Inner
