/*
 * Writes files and folder trees into one zip archive, asking the callback before each entry and
 * telling it after each one that succeeded. CompressAll opens the writer, sends each path through
 * AddPath to a shared Packer, and closes the archive whatever the outcome. The Packer recurses
 * through folders, writing a folder's own entry first, then its files, then its subfolders. A
 * failed file inside a folder is logged and passed over, while a failed path or subfolder ends the
 * packing.
 */
#include "ferry/net/zip_pack.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "ferry/net/zip.h"
#include "ferry/net/zip_archive.h"
#include "ferry/platform/log.h"

namespace Framework::Inner::zip_detail {
namespace {

namespace fs = std::filesystem;
namespace Log = ferry::platform::Log;

// The name a folder gets in the archive, also when the path does not end in one. "a/b/" has an
// empty last part, so its parent gives "b"; "." is made absolute first, so in /x/y it gives "y".
// The root has no name and yields an empty string.
std::string LastName(const fs::path& path) {
  fs::path p = path.lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  if (p.empty() || p.filename() == "." || p.filename() == "..") p = fs::absolute(p).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  return p.filename().string();
}

Result<std::string> ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error::FromErrno(errno, "cannot open " + file.string());
  std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return Error::FromErrno(errno, "cannot read " + file.string());
  return data;
}

Result<void> Logged(Result<void> result, const char* prefix) {
  if (!result) Log::Error(prefix + result.error().text);
  return result;
}

class Packer {
 public:
  Packer(archive* a, IZipCallback* cb) : a_(a), cb_(cb) {}

  Result<void> AddFile(const fs::path& file, const std::string& parent) {
    std::string name = file.filename().string();
    if (!parent.empty()) name = parent + "/" + name;
    ZipEntry entry{name, 0, std::time(nullptr), false, false};
    std::error_code ec;
    // This size is only for PreZip and stays 0 when it cannot be read; WriteFile replaces it with
    // the number of bytes really read, which is what PostZip sees.
    if (auto size = fs::file_size(file, ec); !ec) entry.Size = static_cast<int64_t>(size);
    if (!cb_->PreZip(entry)) return {};
    FERRY_TRY(Logged(WriteFile(file, entry), "[ZipUtility.ZipFile]: "));
    cb_->PostZip(entry);
    return {};
  }

  Result<void> AddFolder(const fs::path& folder, const std::string& parent) {
    const std::string folderName = LastName(folder);
    const std::string childParent = parent.empty() ? folderName : parent + "/" + folderName;
    ZipEntry entry{childParent + "/", 0, std::time(nullptr), true, false};
    // A refusal leaves out the whole subtree and still counts as success; PostZip is then not
    // called for the folder.
    if (!cb_->PreZip(entry)) return {};
    std::vector<fs::path> files, subfolders;
    FERRY_TRY(Logged(WriteHeader(entry, AE_IFDIR, 0755), "[ZipUtility.ZipDirectory]: "));
    FERRY_TRY(Logged(List(folder, files, subfolders), "[ZipUtility.ZipDirectory]: "));
    for (const auto& file : files) {
      // Only files found in a folder are filtered by this suffix; a path passed to CompressAll
      // directly goes to AddFile without the test.
      if (file.filename().string().ends_with(".meta")) {
        Log::Warning(file.string() + " not to zip");
        continue;
      }
      static_cast<void>(AddFile(file, childParent));  // a bad file does not fail its folder
    }
    // Not wrapped in Logged: the failing step has already logged itself, and wrapping here would
    // repeat the message at each level of nesting.
    for (const auto& sub : subfolders) FERRY_TRY(AddFolder(sub, childParent));
    cb_->PostZip(entry);
    return {};
  }

 private:
  Result<void> WriteHeader(const ZipEntry& entry, mode_t type, mode_t perm) {
    EntryPtr e(archive_entry_new());
    archive_entry_set_pathname_utf8(e.get(), entry.Name.c_str());
    archive_entry_set_filetype(e.get(), type);
    archive_entry_set_perm(e.get(), perm);
    archive_entry_set_size(e.get(), entry.Size);
    archive_entry_set_mtime(e.get(), entry.DateTime, 0);
    // A warning still counts as written; only results below ARCHIVE_WARN, which are worse, fail
    // the entry.
    if (archive_write_header(a_, e.get()) < ARCHIVE_WARN) return ArchiveFailure(a_, ArchiveCode::Unpackable);
    return {};
  }

  Result<void> WriteFile(const fs::path& file, ZipEntry& entry) {
    FERRY_TRY_ASSIGN(data, ReadWhole(file));
    // The size must be set before the header is written, because the header announces it and the
    // data that follows has to match. Reading the whole file first also means that an unreadable
    // file fails before anything of it enters the archive, at the cost of holding it in memory.
    entry.Size = static_cast<int64_t>(data.size());
    FERRY_TRY(WriteHeader(entry, AE_IFREG, 0644));
    // An empty file is complete with its header alone. For others a short write is a failure as
    // much as an error result.
    if (!data.empty() && archive_write_data(a_, data.data(), data.size()) != static_cast<la_ssize_t>(data.size())) {
      return ArchiveFailure(a_, ArchiveCode::Unpackable);
    }
    return {};
  }

  static Result<void> List(const fs::path& folder, std::vector<fs::path>& files, std::vector<fs::path>& subfolders) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      (it->is_directory() ? subfolders : files).push_back(it->path());
    }
    if (ec) return Error::Of(ErrorCategory::Storage, Error::StorageCodeOf(ec.value()), ec.message(), ec.value());
    return {};
  }

  archive* a_;
  IZipCallback* cb_;
};

// A writer of zip archives with deflate at the fixed level and the password, open on output.
Result<ArchivePtr> NewWriter(const std::string& output, const std::string& password) {
  ArchivePtr a(archive_write_new());
  if (!a) return ZipError(ArchiveCode::Failed, "out of memory");
  const std::string level = std::to_string(Zip::CompressLevel);
  // The options belong to the zip format, so the format is set first, and all of them before the
  // output is opened. An empty password leaves the entries unencrypted.
  if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
      archive_write_set_option(a.get(), "zip", "compression", "deflate") != ARCHIVE_OK ||
      archive_write_set_option(a.get(), "zip", "compression-level", level.c_str()) != ARCHIVE_OK ||
      (!password.empty() &&
       (archive_write_set_option(a.get(), "zip", "encryption", "zipcrypt") != ARCHIVE_OK ||
        archive_write_set_passphrase(a.get(), password.c_str()) != ARCHIVE_OK))) {
    return ArchiveFailure(a.get(), ArchiveCode::Unpackable);
  }
  if (archive_write_open_filename(a.get(), output.c_str()) != ARCHIVE_OK) {
    return ArchiveFailure(a.get(), ArchiveCode::Unpackable);
  }
  return a;
}

// The status follows links, so a link to a folder is packed as a folder. A path whose status
// cannot be read is reported as nothing to pack.
Result<void> AddPath(Packer& packer, const std::string& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (fs::is_directory(status)) return packer.AddFolder(path, "");
  if (fs::exists(status)) return packer.AddFile(path, "");
  return ZipError(ArchiveCode::Unpackable, "nothing to pack at " + path);
}

}  // namespace

Result<void> CompressAll(const std::vector<std::string>& paths, const std::string& output, IZipCallback* cb,
                         const std::string& password) {
  ScopedUtf8Names utf8;
  auto writer = NewWriter(output, password);
  if (!writer) return Logged(std::move(writer).error(), "[Zip]: ");
  archive* a = writer->get();
  Packer packer(a, cb);
  Result<void> result;
  for (const auto& path : paths) {
    result = AddPath(packer, path);
    if (!result) break;
  }
  // A close that cannot flush the last bytes leaves a broken archive: that is a failure too.
  if (archive_write_close(a) != ARCHIVE_OK) {
    Result<void> closed = Logged(ArchiveFailure(a, ArchiveCode::Unpackable), "[Zip]: ");
    // An earlier failure is kept as the result, since it came first; the failed close is then only
    // logged.
    if (result) result = std::move(closed);
  }
  return result;
}

}  // namespace Framework::Inner::zip_detail
