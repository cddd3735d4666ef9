#pragma once
// What a failed asset-archive transfer says beyond the downloader's own line: which archive and
// which answer when a server refused it, and whether a storage failure is a full device or
// storage that cannot be written at all.

#include <optional>
#include <string>
#include <string_view>

namespace Framework::Inner {

// The status of an error answer that a transfer's failure text carries ("HTTP/1.1 404 Not Found",
// "HTTP/2 403", "HTTP error 404"), or nothing when the failure was not an answer.
std::optional<int> HttpStatusOfFailure(std::string_view error);

// For a failure that is an error answer: a line naming the folder's archive, its address and the
// status (for 404 also where the address comes from); empty for any other failure.
std::string ArchiveAnswerNote(const std::string& assetName, const std::string& url, std::string_view error);

// True when a storage failure's cause is a full device, an exhausted quota or a file-size limit,
// not storage that
// refuses to be written (read-only, no permission, a file where a folder belongs).
bool IsOutOfSpace(std::string_view cause);

}  // namespace Framework::Inner
