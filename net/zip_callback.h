#pragma once
// Progress of packing: asked before each entry, told after it, told once at the end.

#include "ferry/net/zip_entry.h"

namespace Framework::Inner {

class IZipCallback {
 public:
  virtual ~IZipCallback() = default;
  // False skips the entry; for a folder, everything below it too.
  virtual bool PreZip(const ZipEntry& entry) = 0;
  // After a file's data, or after a folder and its whole content.
  virtual void PostZip(const ZipEntry& entry) = 0;
  // Once per Compress call: true when every given path was added.
  virtual void FinishAllZip(bool result) = 0;
};

}  // namespace Framework::Inner
