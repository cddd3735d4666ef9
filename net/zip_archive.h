#pragma once
// What packing and unpacking share of libarchive: owned handles, the readers' setup, UTF-8 entry
// names, and the process-wide code page of unflagged names. Any thread.

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <memory>
#include <string>

#include "ferry/platform/error.h"

namespace Framework::Inner::zip_detail {

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;

struct EntryDeleter {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using EntryPtr = std::unique_ptr<archive_entry, EntryDeleter>;

// libarchive converts entry names to the calling thread's locale charset. Switching this thread to
// a UTF-8 locale for the duration of one call makes every name we hand out or take in UTF-8,
// without touching the process-wide locale that other threads see.
class ScopedUtf8Names {
 public:
  ScopedUtf8Names();
  ~ScopedUtf8Names();
  ScopedUtf8Names(const ScopedUtf8Names&) = delete;
  ScopedUtf8Names& operator=(const ScopedUtf8Names&) = delete;

 private:
  locale_t previous_ = nullptr;
};

using ferry::platform::ArchiveCode;
using ferry::platform::Error;
using ferry::platform::ErrorCategory;
using ferry::platform::Result;

std::string ArchiveError(archive* a);
// The reader's or writer's failure: its text, libarchive's code as the raw code.
Error ArchiveFailure(archive* a, ArchiveCode code = ArchiveCode::Damaged);
Error ZipError(ArchiveCode code, std::string text);

// Windows numbering (936 GBK, 437 the zip default, 65001 UTF-8).
void SetCodePage(int codePage);
int CodePage();

// A reader for zip archives with the current code page and the password; seekableOnly leaves
// out the streaming reader, so that entries are found through the central directory.
Result<ArchivePtr> NewReader(const std::string& password, bool seekableOnly);

}  // namespace Framework::Inner::zip_detail
