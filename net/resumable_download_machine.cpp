/*
 * Takes a resumable download from its stored bytes to one ending, for both argument types.
 * PrepareTempFile opens the temporary file and decides whether its bytes are kept or the file
 * starts over; AdoptTempFile then moves the outcome into fileStream and needDownloadDataLength, or
 * ends the job. Succeed and Fail both let go of the file and writer_ before they call a handler.
 */
#include "ferry/net/resumable_download_machine.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ferry/net/download_texts.h"
#include "ferry/platform/log.h"
#include "ferry/platform/safe_call.h"

namespace Framework::Inner {

using ferry::platform::Error;
using ferry::platform::ErrorCategory;
using ferry::platform::FrameTask;
namespace Log = ferry::platform::Log;
using ferry::platform::NextFrame;
using ferry::platform::SafeCall;

// Works from its arguments alone and returns its log lines instead of writing them, so the job is
// untouched until AdoptTempFile. For a total of 1000 with 400 stored, a matching side file gives
// length 400 and needed 600, a differing one length 0 and needed 1000.
template <class Args>
auto ResumableDownloadMachine<Args>::PrepareTempFile(const std::string& path, int64_t total,
                                                     const std::string& validator, const char* stillNeeded)
    -> PreparedFile {
  using ferry::platform::LogLevel;
  PreparedFile p;
  // Dropping the file closes it and frees its lock; the null file is how AdoptTempFile recognises
  // a failure. p is moved out here, so the result must be returned at once.
  auto fail = [&](Error error, bool deleteTemp) {
    p.file.reset();
    p.error = std::move(error);
    p.deleteTemp = deleteTemp;
    return std::move(p);
  };
  std::error_code ec;
  // Asked before Open, which creates a missing file and would make every file look resumed.
  p.stored.resuming = std::filesystem::exists(path, ec);
  auto opened = ResumeFile::Open(path);
  if (!opened) {
    p.lines.emplace_back(LogLevel::Error, "[DownloadMachine] " + opened.error().text);
    return fail(std::move(opened).error(), false);
  }
  p.file = std::move(opened).value();
  if (!p.stored.resuming) {
    p.needed = total;
    p.lines.emplace_back(LogLevel::Info, "[DownloadMachine]:未检测到断点续传的数据！需要下载的数据长度：" + std::to_string(total));
    ResumeMeta::Remove(path);  // left by a temporary file deleted since
    return p;
  }
  p.stored.length = p.file->Length();
  p.needed = total - p.stored.length;
  p.lines.emplace_back(LogLevel::Info, "[DownloadMachine]:开启断点续传，已下载的数据长度：" + std::to_string(p.stored.length) +
                                           ", " + stillNeeded + "下载的数据长度：" + std::to_string(*p.needed));
  if (p.stored.length > total) {
    p.lines.emplace_back(LogLevel::Warning, "[DownloadMachine] " + path + " holds " + std::to_string(p.stored.length) +
                                                " bytes, more than the file's " + std::to_string(total) +
                                                ": damaged, deleted");
    p.file->Close();
    std::filesystem::remove(path, ec);
    ResumeMeta::Remove(path);
    return fail(LengthMismatch(), true);
  }
  if (p.stored.length == 0) return p;
  auto meta = ResumeMeta::Read(path);
  // An empty recorded validator passes on length alone and leaves ifRange empty. A recorded one
  // must equal the HEAD's, so it also fails when the HEAD has none.
  if (meta && meta->length == total && (meta->validator.empty() || meta->validator == validator)) {
    p.stored.ifRange = meta->validator;
    return p;
  }
  p.lines.emplace_back(
      LogLevel::Warning,
      "[DownloadMachine] " + path + ": the stored part is not known to be of this version of the file (" +
          (meta ? "recorded " + std::to_string(meta->length) + " bytes \"" + meta->validator + "\"" : "nothing recorded") +
          ", now " + std::to_string(total) + " bytes \"" + validator + "\"); starting over");
  if (!p.file->Truncate(0)) {
    // errno is read before the logging and Close below, which may change it.
    Error error = Error::FromErrno(errno, path);
    p.lines.emplace_back(LogLevel::Error, "[DownloadMachine] " + error.text);
    p.file->Close();
    return fail(std::move(error), false);
  }
  ResumeMeta::Remove(path);
  p.stored = StoredPart{};
  p.needed = total;
  return p;
}

template <class Args>
bool ResumableDownloadMachine<Args>::AdoptTempFile(PreparedFile prepared, StoredPart& stored) {
  for (const auto& [level, line] : prepared.lines) Log::Write(level, line);
  stored = prepared.stored;
  if (prepared.needed) needDownloadDataLength = *prepared.needed;
  // Fail has already run the fail handler when false is returned, so the caller must not go on
  // with this run.
  if (!prepared.file) {
    Fail(prepared.error, prepared.deleteTemp);
    return false;
  }
  fileStream = std::move(prepared.file);
  return true;
}

template <class Args>
bool ResumableDownloadMachine<Args>::OpenTempFile(int64_t total, const std::string& validator, const char* stillNeeded,
                                                  StoredPart& stored) {
  return AdoptTempFile(PrepareTempFile(args->ContinueCheckFilePath, total, validator, stillNeeded), stored);
}

// Maps first, since MapAll fails on a closed file. Closing frees the lock before the success
// handler runs, so the handler is not refused if it opens the same path again.
template <class Args>
void ResumableDownloadMachine<Args>::Succeed() {
  auto view = fileStream->MapAll();
  fileStream->Close();
  fileStream.reset();
  writer_.reset();
  CloseResponse();
  if (!view) {
    Log::Error("[DownloadMachine] " + view.error().text);
    // fileStream is already null, so Fail skips closing it, but CloseResponse runs a second time
    // and overrides must bear that.
    Fail(view.error(), false);
    return;
  }
  OnDownloadFinished();
  if (args->SuccessHandler) SafeCall("[下载] success handler", [&] { args->SuccessHandler(*view); });
}

template <class Args>
void ResumableDownloadMachine<Args>::Fail(const Error& error, bool deleteTemp) {
  CloseResponse();
  if (fileStream) {
    fileStream->Close();
    fileStream.reset();
  }
  writer_.reset();
  OnDownloadFinished(false);
  if (args->FailHandler) SafeCall("[下载] fail handler", [&] { args->FailHandler(error, deleteTemp); });
}

template <class Args>
bool ResumableDownloadMachine<Args>::FailOnStorageRefusal() {
  if (!writer_) return false;
  // A copy, so the error passed to Fail outlives writer_, which Fail resets before calling the
  // handler.
  auto refusal = writer_->refusal();
  if (!refusal || refusal->category != ErrorCategory::Storage) return false;
  Log::Error("[DownloadMachine] cannot store the download: " + refusal->text);
  Fail(*refusal, false);
  return true;
}

template <class Args>
Error ResumableDownloadMachine<Args>::NoUsableLength() {
  return Error::Of(ErrorCategory::Network, ferry::platform::NetworkCode::Refused, std::string(kNoUsableLengthText));
}

template <class Args>
Error ResumableDownloadMachine<Args>::LengthMismatch() {
  return Error::Of(ErrorCategory::File, ferry::platform::FileCode::Damaged, std::string(kLengthMismatchText));
}

template <class Args>
FrameTask ResumableDownloadMachine<Args>::OnAppResume() {
  if (isDownloading) {
    co_await NextFrame{};
    co_return;
  }
  // Set before Start is awaited, so a resume that finds it still set takes the branch above.
  isDownloading = true;
  co_await Start();
}

// The member bodies are in this .cpp, so another Args type needs its own instantiation here or it
// does not link.
template class ResumableDownloadMachine<ZipDownloadArgs>;
template class ResumableDownloadMachine<HttpsDownloadArgs>;

}  // namespace Framework::Inner
