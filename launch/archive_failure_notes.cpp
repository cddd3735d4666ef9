#include "ferry/launch/archive_failure_notes.h"

namespace Framework::Inner {

std::string ArchiveAnswerNote(const std::string& assetName, const std::string& url,
                              const ferry::platform::Error& error) {
  const int status = error.category == ferry::platform::ErrorCategory::Network ? error.httpStatus : 0;
  if (status < 400) return {};
  std::string note = "[GameEntry]: the archive of " + assetName + " at " + url + " was answered with HTTP status " +
                     std::to_string(status);
  if (status == 404) note += ": the server has no file there; check the folder's DownloadUrl (\"{0}\" stands for its FolderName)";
  return note;
}

}  // namespace Framework::Inner
