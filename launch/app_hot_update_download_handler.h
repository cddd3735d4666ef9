#pragma once
// The hot-update orchestrator: settles the local copy of the configuration against the package
// copy, asks the server for its copy, downloads and unpacks the changed asset folders, verifies
// every installed folder, installs the server copy, loads the game's code and starts the game.
//
// Its stages are spread over files by step: reconciliation (app_hot_update_reconcile.cpp), server
// check (..._server_check.cpp), download (..._download.cpp; the loop over the folders is a
// download run, download_run.h, and where each next attempt goes is the route table,
// download_route.h), verification (..._verify.cpp), completion (..._completion.cpp).
// Every frame task runs on the GameEntry singleton; callbacks return on the main thread. The only
// state shared with worker threads is the pending-unzip counter, the unzip failures and, during a
// verification, the files being hashed and their digests.
//
// A folder that does not unpack or does not verify goes round the download loop again, at most
// maxRepairRounds times in a row (a deployment setting) before the player is asked to retry or
// quit; every such dialog names the folder and the cause. The server copy becomes the local copy
// only once the code it brings is accepted by the code loader, and it is written only when it
// differs from the local copy.
//
// The answer's validator: when the local copy is written from a server answer that carried an
// ETag, the ETag is kept beside it (kEtagFileName), and the next query sends it; a 304 means the
// server copy is the local copy. The file is removed before any other write of the local copy,
// so that a validator never describes a copy it was not recorded with.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ferry/launch/download_route.h"
#include "ferry/launch/hot_update_config.h"
#include "ferry/launch/hot_update_download_handler.h"
#include "ferry/net/mapped_file.h"
#include "ferry/net/md5.h"
#include "ferry/net/retry_backoff.h"
#include "ferry/net/unzip_callback.h"
#include "ferry/platform/error.h"
#include "ferry/platform/frame_task.h"
#include "ferry/platform/job_gate.h"
#include "ferry/ui/launcher_events.h"

namespace Framework::Inner {

class DownloadMachine;

class AppHotUpdateDownloadHandler : public HotUpdateDownloadHandler {
 public:
  using SuccessAction = std::function<void(const std::shared_ptr<const MappedFile>& data, const std::string& dir)>;

  // Unzip progress of one folder, on its worker thread.
  class DecompressCallback : public IUnzipCallback {
   public:
    DecompressCallback(std::string assetName, std::function<void()> finishedAction)
        : assetName(std::move(assetName)), finishedAction(std::move(finishedAction)) {}
    bool PreUnzip(const ZipEntry& entry) override;
    void PostUnzip(const ZipEntry& entry) override;
    void FinishAllUnzip(bool result) override;

    std::string assetName;
    std::function<void()> finishedAction;
  };

  // Exit status when the player quits because the update cannot be installed (folders that keep
  // failing, code that is refused).
  static constexpr int kExitUpdateFailed = 3;

  AppHotUpdateDownloadHandler();
  ~AppHotUpdateDownloadHandler() override;

  ferry::platform::FrameTask StartHotUpdate() override;

  // Reconciliation with the package copy.
  ferry::platform::FrameTask TryCopyDataFromStreamingAssetsFolder_IE();
  void CopyFilesToPersistantPath();
  void TryDeleteAllOldAssetsByConfig(const HotUpdateConfig* config);
  void TryDeleteOldAsset(const std::string& folderName);
  static std::string GetAllPlatformStreamingAssetsRequestPath();
  // The localisation file for the stored language preference and the device language.
  static std::string ChooseLocalizationFileName();

  // Server check.
  void DownloadHotUpdateConfigLogic(bool isRetry);
  void TryDownloadHotUpdateIssueFromServer(const HotUpdateConfig& serverConfig, const HotUpdateConfig& localConfig);
  void CheckAllPossibleUpdateAssets(const std::vector<AssetHotUpdateData>& allServeAssets,
                                    const std::vector<AssetHotUpdateData>& allLocalAssets, int64_t& needDiskSpaceSize);
  void CheckPossibleUpdateAsset(const AssetHotUpdateData& serverUpdateData, const AssetHotUpdateData* localUpdateData,
                                int64_t& needDiskSpaceSize);
  void ProcessDownloadConfigFailed();
  // unchanged: the server answered 304 to the held validator, and the local copy is the server copy.
  ferry::platform::FrameTask ReadServerCopy_IE(std::string content, std::string gameVersion, bool unchanged = false);
  // Beside the local copy: the ETag of the answer it was recorded from.
  static constexpr const char* kEtagFileName = "HotUpdateConfig.etag";
  // Any thread: removes the validator beside the local copy; "" when it is gone, or why not.
  static std::string RemoveEtagFile();

  // Download, unzip and verification.
  void TryDownloadAllNeedDownloadAssets(int64_t needDiskSpaceSize);
  ferry::platform::FrameTask DownloadAllNeedDownloadAssets_IE();
  // One attempt at a folder's archive. The folder outlives the task (its caller awaits it);
  // *failed is set when the attempt ends without the archive, so that the caller can choose the
  // next one (download_route.h).
  ferry::platform::FrameTask DownloadSingleZipFile(const AssetHotUpdateData& updateData, SuccessAction successAction,
                                                   bool isReTry, std::optional<ArchiveFailure>* failed);
  // Where a folder's archive is downloaded to (the main route).
  static std::string ZipTempPath(const AssetHotUpdateData& folder);
  ferry::platform::FrameTask ReqeustResolveHots(const AssetHotUpdateData& updateData, SuccessAction successAction,
                                                bool isReTry, std::optional<ArchiveFailure>* failed);
  ferry::platform::FrameTask DownLoadSingleZipFileByHttps(const AssetHotUpdateData& updateData, std::string url,
                                                          std::string ipBaseUrl, std::string host,
                                                          SuccessAction successAction, bool isReTry,
                                                          std::optional<ArchiveFailure>* failed);
  ferry::platform::FrameTask CheckAllFilesMD5Legality_IE(AssetHotUpdateData updateData);
  // The same for many folders, in list order, their files hashed on the worker pool all at once;
  // a folder named in notUnpacked is queued with that cause and not hashed.
  ferry::platform::FrameTask CheckFoldersMD5Legality_IE(std::vector<AssetHotUpdateData> folders,
                                                        std::map<std::string, std::string> notUnpacked);

  // Completion and launch.
  ferry::platform::FrameTask OnAllAssetDownloadOver_IE();
  void OnHotUpdateInitOver();
  ferry::platform::FrameTask StartGame_IE();

  // State, in the order the steps fill it.
  std::deque<AssetHotUpdateData> downloadingAssets;
  std::vector<AssetHotUpdateData> needDeleteAssets;
  HotUpdateConfig serverHotUpdateConfig;
  HotUpdateConfig streamingHotUpdateConfig;
  HotUpdateConfig persistantHotUpdateConfig;
  float timeRecord = 0;
  bool needHotUpdate = false;
  std::map<std::string, int32_t> fileDownloadRetryTime;

  int32_t pendingUnzipCount() const { return pendingUnzip_->load(); }
  // The download run going on now, or the last one; all zero before the first.
  DownloadProgress downloadProgress() const;
  // Consecutive failed lookups in the DNS-over-HTTPS-first mode.
  int32_t consecutiveLookupFailures() const { return lookupFailures_; }

 protected:
  int UnzipCodePage() const override { return 936; }

 private:
  struct Attempt;
  class DownloadRun;  // download_run.h
  // Resets what the unzip work items share, before a run's first folder.
  void PrepareUnzips();
  std::shared_ptr<Attempt> NewAttempt(const AssetHotUpdateData& updateData, SuccessAction successAction, bool isReTry);
  // Until the attempt has an outcome: success, or failure and the player's choice to retry.
  ferry::platform::FrameTask RunAttempt(std::shared_ptr<Attempt> attempt, bool https);
  void StartJob(const std::shared_ptr<Attempt>& attempt, bool https);
  // With the lookup always first, one that keeps failing would be retried at full speed for
  // ever with the player told nothing: after httpDnsLookupFailureLimit in a row, the download
  // dialog asks.
  ferry::platform::FrameTask AskAfterFailedLookups_IE();
  void OnAttemptFailed(const std::shared_ptr<Attempt>& attempt, const ferry::platform::Error& error, bool deleteFlag);
  // Status 0 quits through the SDK facade; any other ends the process with that status.
  void QuitAfterDownloadFailure(int status = 0);
  // The queued folders failed verification or unpacking: download them again, or, once a folder
  // has failed maxRepairRounds times in a row, ask the player whether to go on.
  void AskAboutDamagedFolders();
  // refused: the folders whose archive the zip password did not open this round. A folder's
  // archive is fetched afresh once; refused a second time in a row, it is a release fault: the
  // update stops, leaving the other folders as they are, and the player can only quit. True then.
  bool StopOnPasswordRefusal(const std::vector<std::string>& refused);
  // The new code was accepted: the server copy becomes the installed one.
  ferry::platform::FrameTask InstallServerCopy_IE();
  void OnCodeRefused(const std::string& refusal);
  // A code file that cannot be read, or code that does not load: said, and the player can only quit.
  void OnCodeFailed(const std::string& failure);
  // One verified file: said, and a bad file's folder queued again with its cause. False then.
  bool FilePassed(const AssetHotUpdateData& folder, const File2MD5Code& file, MD5::FileHasher::Outcome outcome,
                  const std::string& digest);
  void UnzipOnWorker(const std::string& assetName, std::shared_ptr<const MappedFile> data, std::string dir);
  // The bytes the server copy lists for the folder's files: what its archive may unpack to; -1
  // when it lists no sizes.
  int64_t ListedBytes(const std::string& assetName) const;
  // Whole archives unpacked at once while folders still download.
  static size_t UnzipsBesideTransfers();
  // A package copy that cannot be used: the launch stops with a quit dialog.
  void FatalPackageError();
  // Before the next attempt of a request whose last one failed: waits as its backoff says, with
  // the count-down on the progress screen.
  ferry::platform::FrameTask WaitToRetry(RetryBackoff& backoff);
  ferry::platform::FrameTask RetryServerCheck_IE();

  bool hasLocalCopy_ = false;
  std::string heldEtag_;          // the validator read beside the local copy; "" none
  std::string serverEtag_;        // the ETag of this run's answer; "" none
  bool answerUnchanged_ = false;  // this run's answer was 304 to heldEtag_
  bool serverCopyIsLocal_ = false;  // the server copy equals the local copy: nothing to write
  // The start of "hotpatch_json_success" for the server copy, written where the copy was read.
  std::optional<ferry::platform::JsonWriter> serverEventHead_;
  int32_t lookupFailures_ = 0;
  // Failed attempts in a row: per archive (its HEAD and GET, on either route), per archive's
  // lookups, and of the server check.
  std::map<std::string, RetryBackoff> archiveBackoff_;
  std::map<std::string, RetryBackoff> lookupBackoff_;
  std::set<std::string> unverified_;  // archives that arrived, not yet verified
  RetryBackoff serverCheckBackoff_;
  // The download run going on now, or the last one.
  std::shared_ptr<DownloadRun> run_;
  // Why each queued folder failed in the last verification, and how many rounds in a row it has.
  std::map<std::string, std::string> folderFailures_;
  std::map<std::string, int32_t> repairRounds_;
  std::map<std::string, int32_t> passwordRefusals_;  // rounds in a row the password did not open it
  // Written by the unzip work items: folder -> why its unpacking failed.
  struct UnzipFailures {
    std::mutex mutex;
    std::map<std::string, ferry::platform::Error> byFolder;
  };
  std::shared_ptr<UnzipFailures> unzipFailures_ = std::make_shared<UnzipFailures>();
  // Shared with the unzip work items, which may outlive this handler.
  std::shared_ptr<std::atomic<int32_t>> pendingUnzip_ = std::make_shared<std::atomic<int32_t>>(0);
  // Whole archives wait here for a worker: while folders still download, unpacking takes at most
  // half the workers, so that the transfers and the frames keep processors of their own.
  std::shared_ptr<ferry::platform::JobGate> unzipGate_;
};

}  // namespace Framework::Inner
