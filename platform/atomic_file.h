#pragma once
// Replacing a file so that a crash or power loss at any moment leaves either the old file or the
// new one, never a mix: the bytes go to a temporary file in the same folder, which is flushed to
// the disk and then renamed over the target; the folder is flushed so the rename itself lasts.

#include <filesystem>
#include <string>
#include <string_view>

#include "ferry/platform/error.h"

namespace ferry::platform {

// Flushed: the flushes described above. RenameOnly: the rename still never shows a mix, but a power
// loss may leave the old file (or none); for files that are only a hint, whose loss costs a redo.
enum class Durability { Flushed, RenameOnly };

// On failure the target is unchanged, and the error is the storage error of the call that failed.
// The folder must exist. Temporary files are named "<target name>.tmp-XXXXXX".
Result<void> WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                Durability durability = Durability::Flushed);

// Removes temporary files that an interrupted WriteFileAtomically left next to target. Call it
// only while no write to target is running.
void RemoveAtomicWriteLeftovers(const std::filesystem::path& target);

}  // namespace ferry::platform
