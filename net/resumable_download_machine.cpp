#include "ferry/net/resumable_download_machine.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ferry/net/download_texts.h"
#include "ferry/platform/log.h"
#include "ferry/platform/safe_call.h"

namespace Framework::Inner {

using ferry::platform::FrameTask;
namespace Log = ferry::platform::Log;
using ferry::platform::NextFrame;
using ferry::platform::SafeCall;

template <class Args>
bool ResumableDownloadMachine<Args>::OpenTempFile(int64_t total, const std::string& validator, const char* stillNeeded,
                                                  StoredPart& stored) {
  const std::string& path = args->ContinueCheckFilePath;
  std::error_code ec;
  stored = StoredPart{};
  stored.resuming = std::filesystem::exists(path, ec);
  std::string openError;
  bool inUse = false;
  fileStream = ResumeFile::Open(path, &openError, &inUse);
  if (!fileStream) {
    Log::Error("[DownloadMachine] " + openError);
    Fail(openError, false, !inUse);
    return false;
  }
  if (!stored.resuming) {
    needDownloadDataLength = total;
    Log::Info("[DownloadMachine]:未检测到断点续传的数据！需要下载的数据长度：" + std::to_string(total));
    ResumeMeta::Remove(path);  // left by a temporary file deleted since
    return true;
  }
  stored.length = fileStream->Length();
  needDownloadDataLength = total - stored.length;
  Log::Info("[DownloadMachine]:开启断点续传，已下载的数据长度：" + std::to_string(stored.length) + ", " + stillNeeded +
            "下载的数据长度：" + std::to_string(needDownloadDataLength));
  if (stored.length > total) {
    Log::Warning("[DownloadMachine] " + path + " holds " + std::to_string(stored.length) +
                 " bytes, more than the file's " + std::to_string(total) + ": damaged, deleted");
    fileStream->Close();
    fileStream.reset();
    std::filesystem::remove(path, ec);
    ResumeMeta::Remove(path);
    Fail(kLengthMismatchText, true);
    return false;
  }
  if (stored.length == 0) return true;
  auto meta = ResumeMeta::Read(path);
  if (meta && meta->length == total && (meta->validator.empty() || meta->validator == validator)) {
    stored.ifRange = meta->validator;
    return true;
  }
  Log::Warning("[DownloadMachine] " + path + ": the stored part is not known to be of this version of the file (" +
               (meta ? "recorded " + std::to_string(meta->length) + " bytes \"" + meta->validator + "\"" : "nothing recorded") +
               ", now " + std::to_string(total) + " bytes \"" + validator + "\"); starting over");
  if (!fileStream->Truncate(0)) {
    std::string error = path + ": " + std::strerror(errno);
    Log::Error("[DownloadMachine] " + error);
    Fail(error, false, true);
    return false;
  }
  ResumeMeta::Remove(path);
  stored = StoredPart{};
  needDownloadDataLength = total;
  return true;
}

template <class Args>
void ResumableDownloadMachine<Args>::Succeed() {
  std::string error;
  auto view = fileStream->MapAll(&error);
  fileStream->Close();
  fileStream.reset();
  writer_.reset();
  CloseResponse();
  if (!view) {
    Log::Error("[DownloadMachine] " + error);
    Fail(error, false);
    return;
  }
  OnDownloadFinished();
  if (args->SuccessHandler) SafeCall("[下载] success handler", [&] { args->SuccessHandler(view); });
}

template <class Args>
void ResumableDownloadMachine<Args>::Fail(const std::string& error, bool deleteTemp, bool storage) {
  CloseResponse();
  if (fileStream) {
    fileStream->Close();
    fileStream.reset();
  }
  writer_.reset();
  failedOnStorage_ = storage;
  OnDownloadFinished();
  if (args->FailHandler) SafeCall("[下载] fail handler", [&] { args->FailHandler(error, deleteTemp); });
}

template <class Args>
bool ResumableDownloadMachine<Args>::FailOnStorageRefusal() {
  if (!writer_) return false;
  auto refusal = writer_->refusal();
  if (!refusal.storage) return false;
  Log::Error("[DownloadMachine] cannot store the download: " + refusal.cause);
  Fail(refusal.cause, false, true);
  return true;
}

template <class Args>
FrameTask ResumableDownloadMachine<Args>::OnAppResume() {
  if (isDownloading) {
    co_await NextFrame{};
    co_return;
  }
  isDownloading = true;
  co_await Start();
}

template class ResumableDownloadMachine<ZipDownloadArgs>;
template class ResumableDownloadMachine<HttpsDownloadArgs>;

}  // namespace Framework::Inner
