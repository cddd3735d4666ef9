#pragma once
// An archive in memory (bytes, or a mapping's pages) as libarchive's source. Reads hand out
// blocks of the memory itself, no copies. What has been read is given back to the system in
// steps (when the memory is a mapping), so a reader going through a large archive keeps only a
// few megabytes of it in memory. One reader's, on the reader's thread.

#include <archive.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "ferry/net/mapped_file.h"

namespace Framework::Inner::zip_detail {

class MemorySource {
 public:
  // bytes lie at mappingOffset in the mapping (when there is one); tail, read after them, is
  // the slice's own directory when the bytes are one slice of an archive.
  MemorySource(std::span<const uint8_t> bytes, const MappedFile* mapping, size_t mappingOffset = 0,
               std::string tail = {})
      : bytes_(bytes), tail_(std::move(tail)), mapping_(mapping), mappingOffset_(mappingOffset) {}
  ~MemorySource() { Flush(); }
  MemorySource(const MemorySource&) = delete;
  MemorySource& operator=(const MemorySource&) = delete;

  // Opens the reader on this source; libarchive's status.
  int Open(archive* a);

 private:
  size_t size() const { return bytes_.size() + tail_.size(); }
  void Consumed();
  void Flush();

  static la_ssize_t Read(archive*, void* client, const void** out);
  static la_int64_t Skip(archive*, void* client, la_int64_t request);
  static la_int64_t Seek(archive*, void* client, la_int64_t offset, int whence);

  std::span<const uint8_t> bytes_;
  std::string tail_;
  const MappedFile* mapping_;
  size_t mappingOffset_;
  size_t pos_ = 0;
  size_t blockBegin_ = 0, blockEnd_ = 0;
  size_t pendingBegin_ = 0, pendingEnd_ = 0;
};

}  // namespace Framework::Inner::zip_detail
