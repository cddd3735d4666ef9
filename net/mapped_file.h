#pragma once
// A read-only memory mapping of a whole file. Downloads hand over finished files this way, so
// handing over costs no heap however large the file is. The view stays valid while someone holds
// it, also after the file is unlinked; truncating the file underneath it is not allowed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "ferry/platform/error.h"

namespace Framework::Inner {

class MappedFile {
 public:
  using View = std::shared_ptr<const MappedFile>;
  // Maps everything the descriptor's file holds now; the storage error of the call that failed.
  static ferry::platform::Result<View> Map(int fd);
  // The file itself is never a link that is followed.
  static ferry::platform::Result<View> Map(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  std::span<const uint8_t> bytes() const { return {data_, size_}; }

  // Gives back this process's memory for the whole pages inside [offset, offset + length) once
  // they have been read. The bytes stay readable: touching them again pages them back in from the
  // file, so any thread may call this for any range, also one that others still read.
  void Release(size_t offset, size_t length) const;

 private:
  MappedFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  const uint8_t* data_;
  size_t size_;
};

}  // namespace Framework::Inner
