/*
 * Sets up libarchive readers for zip files and supplies the error values, code page and thread
 * locale that go with them. NewReader reads the shared code page once, turns it into a charset
 * name and applies it with the password before handing the reader out unopened.
 */
#include "ferry/net/zip_archive.h"

#include <atomic>
#include <string>
#include <utility>

namespace Framework::Inner::zip_detail {
namespace {

// 437 is what the zip format assumes for unflagged names until someone says otherwise.
std::atomic<int> g_codePage{437};

// iconv's name for a Windows code page number.
std::string CharsetOf(int codePage) {
  // Numbers without a case of their own get the CP prefix: 936 becomes "CP936".
  switch (codePage) {
    case 65001: return "UTF-8";
    case 54936: return "GB18030";
    case 950: return "BIG5";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    default: return "CP" + std::to_string(codePage);
  }
}

}  // namespace

ScopedUtf8Names::ScopedUtf8Names() {
  // Made once, on first use, and kept for the life of the process, since threads may be using it.
  static const locale_t utf8 = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return l;
    }
    return static_cast<locale_t>(nullptr);
  }();
  // Without a UTF-8 locale previous_ stays null, and the destructor then restores nothing.
  if (utf8) previous_ = uselocale(utf8);
}

ScopedUtf8Names::~ScopedUtf8Names() {
  if (previous_) uselocale(previous_);
}

std::string ArchiveError(archive* a) {
  // libarchive returns null when no error text is set, and a std::string must not be built from
  // null.
  const char* text = archive_error_string(a);
  return text ? text : "unknown archive error";
}

Error ArchiveFailure(archive* a, ArchiveCode code) {
  return Error::Of(ErrorCategory::Archive, code, ArchiveError(a), archive_errno(a));
}

Error ZipError(ArchiveCode code, std::string text) { return Error::Of(ErrorCategory::Archive, code, std::move(text)); }

// Relaxed order is enough: the number stands alone and publishes no other data.
void SetCodePage(int codePage) { g_codePage.store(codePage, std::memory_order_relaxed); }

int CodePage() { return g_codePage.load(std::memory_order_relaxed); }

Result<ArchivePtr> NewReader(const std::string& password, bool seekableOnly) {
  ArchivePtr a(archive_read_new());
  if (!a) return ZipError(ArchiveCode::Failed, "out of memory");
  if (seekableOnly) {
    archive_read_support_format_zip_seekable(a.get());
  } else {
    archive_read_support_format_zip(a.get());
  }
  const int codePage = CodePage();
  // The zip format must already be registered, or the option finds no module to take it. A charset
  // that libarchive cannot convert from fails here, before an archive is opened.
  if (archive_read_set_format_option(a.get(), "zip", "hdrcharset", CharsetOf(codePage).c_str()) !=
      ARCHIVE_OK) {
    return ZipError(ArchiveCode::Failed, "code page " + std::to_string(codePage) + ": " + ArchiveError(a.get()));
  }
  if (!password.empty() && archive_read_add_passphrase(a.get(), password.c_str()) != ARCHIVE_OK) {
    return ArchiveFailure(a.get(), ArchiveCode::Failed);
  }
  return a;
}

}  // namespace Framework::Inner::zip_detail
