#pragma once
// Free space of the storage that holds a path (on the device: the data folder).

#include <cstdint>
#include <optional>
#include <string>

namespace ferry::platform {

// Whole megabytes (2^20 bytes, rounded down) available to this process on the file system that
// holds path; nullopt when the file system cannot be asked (missing path, no permission).
std::optional<int64_t> FreeDiskSpaceMegabytes(const std::string& path);

// Tests stand in for the device's storage: until reset, every query answers megabytes.
void SetFreeDiskSpaceForTesting(int64_t megabytes);
void ResetFreeDiskSpaceForTesting();

}  // namespace ferry::platform
