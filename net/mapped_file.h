#pragma once
// A read-only memory mapping of a whole file. Downloads hand over finished files this way, so
// handing over costs no heap however large the file is. The view stays valid while someone holds
// it, also after the file is unlinked; truncating the file underneath it is not allowed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace Framework::Inner {

class MappedFile {
 public:
  // Maps everything the descriptor's file holds now. Null (and the reason) on failure.
  static std::shared_ptr<const MappedFile> Map(int fd, std::string* error = nullptr);
  // The file itself is never a link that is followed.
  static std::shared_ptr<const MappedFile> Map(const std::string& path, std::string* error = nullptr);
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
