#pragma once
// Large archives in memory (bytes, mappings, files) are split by entries into slices that the
// calling thread and the worker pool unpack at once, each slice with its own reader seeking
// through a central directory: a directory of the slice's entries alone where the archive allows
// it (zip_directory.h), else the archive's own. Entries then come out of order, and PreUnzip and
// PostUnzip run on several threads at once (see IUnzipCallback). The first failing slice stops the
// others and its cause is the result. Pages of a mapping are given back as they are unpacked.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "ferry/net/mapped_file.h"
#include "ferry/net/unzip_callback.h"
#include "ferry/net/zip_extract.h"

namespace Framework::Inner::zip_detail {

// Archives of at least this many bytes are unpacked in slices. Any thread.
void SetParallelThreshold(size_t bytes);
size_t ParallelThreshold();

// Unpacks bytes (a mapping's, when mapping is set); a failure is logged. Below the threshold, or
// when the archive cannot be cut, one reader walks it in order.
ferry::platform::Result<void> UnpackMemory(std::span<const uint8_t> bytes, const MappedFile* mapping,
                                           const std::string& outputPath, IUnzipCallback* cb,
                                           const std::string& password, Limits& limits);

}  // namespace Framework::Inner::zip_detail
