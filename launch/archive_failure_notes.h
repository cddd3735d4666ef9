#pragma once
// What a failed asset-archive transfer says beyond the downloader's own line: which archive and
// which answer when a server refused it.

#include <string>

#include "ferry/platform/error.h"

namespace Framework::Inner {

// For a failure that is an error answer (status 400 or above): a line naming the folder's
// archive, its address and the status (for 404 also where the address comes from); empty for any
// other failure.
std::string ArchiveAnswerNote(const std::string& assetName, const std::string& url,
                              const ferry::platform::Error& error);

}  // namespace Framework::Inner
