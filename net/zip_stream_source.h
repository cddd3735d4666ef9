#pragma once
// A caller's stream as libarchive's source, read in fixed blocks; seeking is offered only when
// the stream can tell its place. One reader's, on the reader's thread; the stream is not closed.

#include <archive.h>

#include <cstddef>
#include <istream>
#include <vector>

namespace Framework::Inner::zip_detail {

// The block of a stream or descriptor read.
constexpr size_t kReadBlockSize = 64 * 1024;

class StreamSource {
 public:
  explicit StreamSource(std::istream* in) : in_(in) {}

  // Opens the reader on this source; libarchive's status.
  int Open(archive* a);

 private:
  static la_ssize_t Read(archive* a, void* client, const void** out);
  static la_int64_t Seek(archive*, void* client, la_int64_t offset, int whence);
  static la_int64_t Skip(archive*, void* client, la_int64_t request);

  std::istream* in_;
  std::vector<char> block_ = std::vector<char>(kReadBlockSize);
};

}  // namespace Framework::Inner::zip_detail
