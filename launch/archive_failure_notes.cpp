#include "ferry/launch/archive_failure_notes.h"

#include <cerrno>
#include <charconv>
#include <cstring>

namespace Framework::Inner {

std::optional<int> HttpStatusOfFailure(std::string_view error) {
  std::string_view rest;
  if (error.starts_with("HTTP/")) {
    const size_t blank = error.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    rest = error.substr(blank + 1);
  } else if (error.starts_with("HTTP error ")) {
    rest = error.substr(11);
  } else {
    return std::nullopt;
  }
  int status = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), status);
  if (ec != std::errc() || end != rest.data() + 3 || status < 100 || status > 599) return std::nullopt;
  return status;
}

std::string ArchiveAnswerNote(const std::string& assetName, const std::string& url, std::string_view error) {
  const auto status = HttpStatusOfFailure(error);
  if (!status || *status < 400) return {};
  std::string note = "[GameEntry]: the archive of " + assetName + " at " + url + " was answered with HTTP status " +
                     std::to_string(*status);
  if (*status == 404) note += ": the server has no file there; check the folder's DownloadUrl (\"{0}\" stands for its FolderName)";
  return note;
}

bool IsOutOfSpace(std::string_view cause) {
  // EFBIG: the file may grow no further (a file-size limit), which room elsewhere cannot mend
  // either, but the player's remedy is the same: free storage.
  for (int err : {ENOSPC, EDQUOT, EFBIG})
    if (cause.find(std::strerror(err)) != std::string_view::npos) return true;
  return false;
}

}  // namespace Framework::Inner
