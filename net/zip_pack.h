#pragma once
// Packing files and folders into a new archive (Zip::Compress). Each folder's entry comes before
// its files and subfolders, "*.meta" files are left out, names are stored as UTF-8 and flagged so.

#include <string>
#include <vector>

#include "ferry/net/zip_callback.h"
#include "ferry/platform/error.h"

namespace Framework::Inner::zip_detail {

// Every path added, or the failure that stopped the packing (logged): a path that does not exist,
// a folder that cannot be listed, an archive that cannot be made. A file that cannot be read is
// logged and left out of its folder.
ferry::platform::Result<void> CompressAll(const std::vector<std::string>& paths, const std::string& output, IZipCallback* cb,
                                          const std::string& password);

}  // namespace Framework::Inner::zip_detail
