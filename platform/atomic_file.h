#pragma once
// Replacing a file so that a crash or power loss at any moment leaves either the old file or the
// new one, never a mix: the bytes go to a temporary file in the same folder, which is flushed to
// the disk and then renamed over the target; the folder is flushed so the rename itself lasts.

#include <filesystem>
#include <string>
#include <string_view>

namespace ferry::platform {

// Returns the empty string on success, otherwise what went wrong (the target is then unchanged).
// The folder must exist. Temporary files are named "<target name>.tmp-XXXXXX".
std::string WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Removes temporary files that an interrupted WriteFileAtomically left next to target. Call it
// only while no write to target is running.
void RemoveAtomicWriteLeftovers(const std::filesystem::path& target);

}  // namespace ferry::platform
