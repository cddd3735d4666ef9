#pragma once
// Unpacking one reader's entries into the target folder. Below the target no link is followed
// (no_follow.h): folders are opened one name at a time, each file is written under a name of its
// own and renamed over the entry's name, a link is made only when it points downwards
// (zip_paths.h). An entry that inflates past its listed size is damage and stops there; Limits
// bounds the whole. A failed entry leaves nothing of itself behind.

#include <archive.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "ferry/net/unzip_callback.h"
#include "ferry/net/zip.h"
#include "ferry/platform/error.h"
#include "ferry/platform/no_follow.h"

namespace Framework::Inner::zip_detail {

// What one unpacking may still write, shared by its slices.
struct Limits {
  explicit Limits(const UnzipBounds* bounds)
      : max(bounds && bounds->maxBytes >= 0 ? bounds->maxBytes : -1), left(max >= 0 ? max : INT64_MAX) {}
  const int64_t max;
  std::atomic<int64_t> left;
};

// The entries a reader handles, by their place in the reader's order: [first, last).
struct EntryRange {
  size_t first = 0;
  size_t last = SIZE_MAX;
};

// The target folder; its last name is the unpacking's own (a link there is replaced by a
// folder), the folders above it are the caller's.
ferry::platform::Result<ferry::platform::UniqueFd> MakeOutputFolder(const std::string& outputPath);

// Walks the archive into root (the folder outputDir names) up to the first failure. Returns
// early, without an error, once stop is set: another slice failed and speaks for the whole.
// What the callback throws passes through.
ferry::platform::Result<void> Walk(archive* a, int root, const std::filesystem::path& outputDir, IUnzipCallback* cb,
                                   Limits& limits, EntryRange range = {}, const std::atomic<bool>* stop = nullptr);

// Opens the source on a fresh reader (returning false with the reader's error set).
using OpenSource = std::function<int(archive*)>;

// Unpacks what open gives, in order, to the archive's end or the first failure (logged).
ferry::platform::Result<void> Unpack(const OpenSource& open, const std::string& outputPath, IUnzipCallback* cb,
                                     const std::string& password, Limits& limits);

// The step's result, or what it threw as an archive failure.
ferry::platform::Result<void> Guarded(const std::function<ferry::platform::Result<void>()>& step);
// The result, its failure logged as the unpacking's.
ferry::platform::Result<void> Logged(ferry::platform::Result<void> result);

// The callback's one FinishAllUnzip; what it throws is logged.
void FinishOnce(IUnzipCallback* cb, bool result);

}  // namespace Framework::Inner::zip_detail
