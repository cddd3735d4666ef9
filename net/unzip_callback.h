#pragma once
// Progress of unpacking. Runs on the thread that unpacks, often a worker thread. A large archive
// is unpacked by several threads at once: PreUnzip and PostUnzip must then be safe to call
// concurrently (logging is); FinishAllUnzip comes last, on the thread that asked to unpack.

#include "ferry/net/zip_entry.h"

namespace Framework::Inner {

class IUnzipCallback {
 public:
  virtual ~IUnzipCallback() = default;
  // Before an entry with a non-empty name is extracted; false skips it.
  virtual bool PreUnzip(const ZipEntry& entry) = 0;
  // After a file entry's data was completely written (never for folders).
  virtual void PostUnzip(const ZipEntry& entry) = 0;
  // Exactly once per DecompressFile call: true when the archive was walked to its end.
  virtual void FinishAllUnzip(bool result) = 0;
};

}  // namespace Framework::Inner
