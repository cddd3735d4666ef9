#include "net/resumable_download_machine.h"

#include <filesystem>

#include "platform/log.h"
#include "platform/safe_call.h"

namespace Framework::Inner {

using ferry::platform::FrameTask;
namespace Log = ferry::platform::Log;
using ferry::platform::NextFrame;
using ferry::platform::SafeCall;

template <class Args>
bool ResumableDownloadMachine<Args>::OpenTempFile(int64_t total, const char* stillNeeded, StoredPart& stored) {
  const std::string& path = args->ContinueCheckFilePath;
  std::error_code ec;
  stored.resuming = std::filesystem::exists(path, ec);
  std::string openError;
  fileStream = ResumeFile::Open(path, &openError);
  if (!fileStream) {
    Log::Error("[DownloadMachine] " + openError);
    Fail(openError, false);
    return false;
  }
  stored.length = 0;
  if (stored.resuming) {
    stored.length = fileStream->Length();
    needDownloadDataLength = total - stored.length;
    Log::Info("[DownloadMachine]:开启断点续传，已下载的数据长度：" + std::to_string(stored.length) + ", " +
              stillNeeded + "下载的数据长度：" + std::to_string(needDownloadDataLength));
  } else {
    needDownloadDataLength = total;
    Log::Info("[DownloadMachine]:未检测到断点续传的数据！需要下载的数据长度：" + std::to_string(total));
  }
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
void ResumableDownloadMachine<Args>::Fail(const std::string& error, bool deleteTemp) {
  CloseResponse();
  if (fileStream) {
    fileStream->Close();
    fileStream.reset();
  }
  writer_.reset();
  OnDownloadFinished();
  if (args->FailHandler) SafeCall("[下载] fail handler", [&] { args->FailHandler(error, deleteTemp); });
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
