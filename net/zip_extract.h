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
#include "ferry/platform/no_follow.h"

namespace Framework::Inner::zip_detail {

// What one unpacking may still write, shared by its slices.
struct Limits {
  explicit Limits(const UnzipBounds* bounds)
      : max(bounds && bounds->maxBytes >= 0 ? bounds->maxBytes : -1), left(max >= 0 ? max : INT64_MAX) {}
  const int64_t max;
  std::atomic<int64_t> left;
  std::atomic<bool> storageFailed{false};

  void Report(UnzipBounds* bounds) const {
    if (bounds) bounds->storageFailed = storageFailed.load();
  }
};

// The entries a reader handles, by their place in the reader's order: [first, last).
struct EntryRange {
  size_t first = 0;
  size_t last = SIZE_MAX;
};

// The target folder; its last name is the unpacking's own (a link there is replaced by a
// folder), the folders above it are the caller's. Throws with the reason.
ferry::platform::UniqueFd MakeOutputFolder(const std::string& outputPath, Limits& limits);

// Walks the archive into root (the folder outputDir names); throws with the error text at the
// first failure. Returns early, without an error, once stop is set: another slice failed and
// speaks for the whole.
void Walk(archive* a, int root, const std::filesystem::path& outputDir, IUnzipCallback* cb, Limits& limits,
          EntryRange range = {}, const std::atomic<bool>* stop = nullptr);

// Opens the source on a fresh reader (returning false with the reader's error set).
using OpenSource = std::function<int(archive*)>;

// Unpacks what open gives, in order; the error text (logged), empty when the archive was walked
// to its end.
std::string Unpack(const OpenSource& open, const std::string& outputPath, IUnzipCallback* cb,
                   const std::string& password, Limits& limits);

// The callback's one FinishAllUnzip; what it throws is logged.
void FinishOnce(IUnzipCallback* cb, bool result);

}  // namespace Framework::Inner::zip_detail
