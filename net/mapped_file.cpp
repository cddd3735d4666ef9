#include "ferry/net/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Framework::Inner {

using ferry::platform::Error;
using ferry::platform::Result;

Result<MappedFile::View> MappedFile::Map(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return Error::FromErrno(errno, "fstat");
  auto size = static_cast<size_t>(st.st_size);
  if (size == 0) return View(new MappedFile(nullptr, 0));
  void* p = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return Error::FromErrno(errno, "mmap");
  return View(new MappedFile(static_cast<const uint8_t*>(p), size));
}

Result<MappedFile::View> MappedFile::Map(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Error::FromErrno(errno, path);
  auto view = Map(fd);
  close(fd);  // the mapping keeps the file's pages reachable
  return view;
}

void MappedFile::Release(size_t offset, size_t length) const {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  if (!data_ || offset >= size_) return;
  length = std::min(length, size_ - offset);
  const auto begin = reinterpret_cast<uintptr_t>(data_) + offset;
  const uintptr_t first = (begin + page - 1) / page * page;
  // The mapping's last page is ours to the end, also past the file's last byte.
  const uintptr_t end = begin + length;
  const uintptr_t last = offset + length == size_ ? (end + page - 1) / page * page : end / page * page;
  // The mapping is read-only and shared with the file: dropping pages loses nothing.
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

MappedFile::~MappedFile() {
  if (data_) munmap(const_cast<uint8_t*>(data_), size_);
}

}  // namespace Framework::Inner
