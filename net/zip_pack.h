#pragma once
// Packing files and folders into a new archive (Zip::Compress). Each folder's entry comes before
// its files and subfolders, "*.meta" files are left out, names are stored as UTF-8 and flagged so.

#include <string>
#include <vector>

#include "ferry/net/zip_callback.h"

namespace Framework::Inner::zip_detail {

// True when every path was added. A file that cannot be read is logged and skipped within its
// folder; a path that does not exist, or a folder that cannot be listed, stops the packing.
// Throws when the archive cannot be set up or opened.
bool CompressAll(const std::vector<std::string>& paths, const std::string& output, IZipCallback* cb,
                 const std::string& password);

}  // namespace Framework::Inner::zip_detail
