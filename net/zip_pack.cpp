#include "ferry/net/zip_pack.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>
#include <system_error>

#include "ferry/net/zip.h"
#include "ferry/net/zip_archive.h"
#include "ferry/platform/log.h"

namespace Framework::Inner::zip_detail {
namespace {

namespace fs = std::filesystem;
namespace Log = ferry::platform::Log;

std::string LastName(const fs::path& path) {
  fs::path p = path.lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  if (p.empty() || p.filename() == "." || p.filename() == "..") p = fs::absolute(p).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  return p.filename().string();
}

std::string ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(ErrnoText("cannot open " + file.string(), errno));
  std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw std::runtime_error(ErrnoText("cannot read " + file.string(), errno));
  return data;
}

class Packer {
 public:
  Packer(archive* a, IZipCallback* cb) : a_(a), cb_(cb) {}

  bool AddFile(const fs::path& file, const std::string& parent) {
    std::string name = file.filename().string();
    if (!parent.empty()) name = parent + "/" + name;
    ZipEntry entry{name, 0, std::time(nullptr), false, false};
    std::error_code ec;
    if (auto size = fs::file_size(file, ec); !ec) entry.Size = static_cast<int64_t>(size);
    if (!cb_->PreZip(entry)) return true;
    try {
      std::string data = ReadWhole(file);
      entry.Size = static_cast<int64_t>(data.size());
      EntryPtr e(archive_entry_new());
      archive_entry_set_pathname_utf8(e.get(), entry.Name.c_str());
      archive_entry_set_filetype(e.get(), AE_IFREG);
      archive_entry_set_perm(e.get(), 0644);
      archive_entry_set_size(e.get(), entry.Size);
      archive_entry_set_mtime(e.get(), entry.DateTime, 0);
      if (archive_write_header(a_, e.get()) < ARCHIVE_WARN) throw std::runtime_error(ArchiveError(a_));
      if (!data.empty() &&
          archive_write_data(a_, data.data(), data.size()) != static_cast<la_ssize_t>(data.size())) {
        throw std::runtime_error(ArchiveError(a_));
      }
    } catch (const std::exception& e) {
      Log::Error(std::string("[ZipUtility.ZipFile]: ") + e.what());
      return false;
    }
    cb_->PostZip(entry);
    return true;
  }

  bool AddFolder(const fs::path& folder, const std::string& parent) {
    const std::string folderName = LastName(folder);
    const std::string childParent = parent.empty() ? folderName : parent + "/" + folderName;
    ZipEntry entry{childParent + "/", 0, std::time(nullptr), true, false};
    if (!cb_->PreZip(entry)) return true;
    std::vector<fs::path> subfolders;
    try {
      EntryPtr e(archive_entry_new());
      archive_entry_set_pathname_utf8(e.get(), entry.Name.c_str());
      archive_entry_set_filetype(e.get(), AE_IFDIR);
      archive_entry_set_perm(e.get(), 0755);
      archive_entry_set_size(e.get(), 0);
      archive_entry_set_mtime(e.get(), entry.DateTime, 0);
      if (archive_write_header(a_, e.get()) < ARCHIVE_WARN) throw std::runtime_error(ArchiveError(a_));
      std::vector<fs::path> files;
      for (const auto& item : fs::directory_iterator(folder)) {
        (item.is_directory() ? subfolders : files).push_back(item.path());
      }
      for (const auto& file : files) {
        if (file.filename().string().ends_with(".meta")) {
          Log::Warning(file.string() + " not to zip");
          continue;
        }
        AddFile(file, childParent);  // a bad file does not fail its folder
      }
    } catch (const std::exception& e) {
      Log::Error(std::string("[ZipUtility.ZipDirectory]: ") + e.what());
      return false;
    }
    for (const auto& sub : subfolders) {
      if (!AddFolder(sub, childParent)) return false;
    }
    cb_->PostZip(entry);
    return true;
  }

 private:
  archive* a_;
  IZipCallback* cb_;
};

}  // namespace

bool CompressAll(const std::vector<std::string>& paths, const std::string& output, IZipCallback* cb,
                 const std::string& password) {
  ScopedUtf8Names utf8;
  ArchivePtr a(archive_write_new());
  if (!a) throw std::bad_alloc();
  const std::string level = std::to_string(Zip::CompressLevel);
  if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
      archive_write_set_option(a.get(), "zip", "compression", "deflate") != ARCHIVE_OK ||
      archive_write_set_option(a.get(), "zip", "compression-level", level.c_str()) != ARCHIVE_OK ||
      (!password.empty() &&
       (archive_write_set_option(a.get(), "zip", "encryption", "zipcrypt") != ARCHIVE_OK ||
        archive_write_set_passphrase(a.get(), password.c_str()) != ARCHIVE_OK))) {
    throw std::runtime_error(ArchiveError(a.get()));
  }
  if (archive_write_open_filename(a.get(), output.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error(ArchiveError(a.get()));
  }
  Packer packer(a.get(), cb);
  bool ok = true;
  for (const auto& path : paths) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (fs::is_directory(status)) {
      ok = packer.AddFolder(path, "");
    } else if (fs::exists(status)) {
      ok = packer.AddFile(path, "");
    } else {
      ok = false;
    }
    if (!ok) break;
  }
  // A close that cannot flush the last bytes leaves a broken archive: that is a failure too.
  if (archive_write_close(a.get()) != ARCHIVE_OK) {
    Log::Error("[Zip]: " + ArchiveError(a.get()));
    ok = false;
  }
  return ok;
}

}  // namespace Framework::Inner::zip_detail
