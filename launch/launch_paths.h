#pragma once
// Where the launcher's files live, and the checks that keep names from a configuration copy
// inside the data folder.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ferry/launch/hot_update_config.h"

namespace Framework::Inner {

// data folder / name.
std::string DataPath(std::string_view name);
// The package asset folder as an address the engine web request reads: the package archive's
// "jar:file://…!/assets", or a "file://" address for a package that is a folder.
std::string PackageAssetsAddress();
// The system's millisecond tick count, as the analytics' "duration" carries it.
int32_t TickCount();

// A name usable as one folder directly below the data folder.
bool IsSingleFolderName(std::string_view name);
// A relative path that stays inside its folder ("a/b.txt"; not "/x", "../x" or "a/../../x").
bool IsContainedRelativePath(std::string_view path);
// Empty when every asset name is a single folder name, listed once, and every file name stays
// inside its folder; otherwise what is wrong. A copy that fails this is treated as damaged.
std::string CheckConfigPaths(const HotUpdateConfig& config);

// Reads a whole file; false (with the reason) when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out, std::string* error = nullptr);

// Below the data folder no link is followed (platform/no_follow.h): a link where a folder or a
// file belongs is removed and logged, deleting removes links themselves, never their targets.

// Deletes the plain files and links directly inside dir (subfolders stay). Errors are logged.
void DeleteFilesDirectlyIn(const std::string& dir);

// Deletes dir with everything below it; false (logged) when something stays.
bool DeleteDataFolder(const std::string& dir);

// Makes dir when missing (a link there is replaced by a folder); false (logged) on failure.
bool EnsureDataFolder(const std::string& dir);

// The same in the background on a worker thread, so that dropping large freshly written files
// never holds up a frame.
void DeleteFilesDirectlyInOnWorker(std::string dir);

}  // namespace Framework::Inner
