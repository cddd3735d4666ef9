/*
 * Walks the archives named in a release's configuration one by one and gathers what is wrong with
 * them as lines of text. Each archive goes through the cheap checks first (presence, size, an
 * optional HEAD per address) and then, given a password, is unpacked into a temporary folder,
 * where its files are compared with the configured list, their hashes and, for the code folder,
 * their signatures. The helpers append to the same VerifyReport, so a failed check is recorded and
 * the run goes on; only an unreadable configuration or a missing temporary folder ends it early.
 * WriteSigningKeys stands apart and makes a key pair on disk.
 */
#include "tools/pack/verify.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "ferry/net/archive_url.h"
#include "ferry/net/md5.h"
#include "ferry/net/zip.h"
#include "ferry/platform/code_signature.h"
#include "ferry/platform/log.h"
#include "tools/pack/pack.h"

namespace ferry::tools {
namespace {

namespace fs = std::filesystem;
using Framework::Inner::HotUpdateConfig;
using Framework::Inner::IUnzipCallback;
using Framework::Inner::MD5;
using Framework::Inner::Zip;
using Framework::Inner::ZipEntry;

constexpr const char* kCodeFolder = "HotUpdateDlls";

class IgnoreUnzip : public IUnzipCallback {
 public:
  bool PreUnzip(const ZipEntry&) override { return true; }
  void PostUnzip(const ZipEntry&) override {}
  void FinishAllUnzip(bool) override {}
};

// A temporary folder outside the release, removed with its content when it goes.
class TempFolder {
 public:
  // mkdtemp creates the folder and writes its final name over the X's in pattern, in place. When
  // it fails, path_ stays empty, which is the sign VerifyRelease tests for.
  TempFolder() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "ferry-verify-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  // An empty path_ means no folder was made, so there is nothing to remove. Passing ec keeps a
  // failed removal from throwing out of the destructor.
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A view of the string's own bytes, not a copy: s must outlive the span.
std::span<const uint8_t> Bytes(const std::string& s) {
  return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Files below folder, "/"-separated and relative to it.
std::set<std::string> FilesBelow(const fs::path& folder) {
  // A folder that cannot be opened sets ec at once, so the loop does not run and the set is empty.
  // generic_string gives "/" on every platform, which lets the names be compared with those in the
  // configuration.
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec)) out.insert(fs::relative(it->path(), folder, ec).generic_string());
  }
  return out;
}

// Expects files to be the names found below unpacked. Each file needs a neighbour with ".sig"
// added to its full name: "a.dll" is checked against "a.dll.sig". A file without one is reported
// and the loop moves on to the next.
void CheckSignatures(const std::string& archive, const fs::path& unpacked, const std::set<std::string>& files,
                     const std::string& publicKeyPem, std::vector<std::string>& problems) {
  for (const auto& name : files) {
    // Signatures themselves and .meta files need no signature of their own.
    if (name.ends_with(".sig") || name.ends_with(".meta")) continue;
    if (!files.count(name + ".sig")) {
      problems.push_back(archive + ": " + name + " has no signature " + name + ".sig");
      continue;
    }
    std::string why;
    auto data = ReadTextFile(unpacked / name, &why);
    auto sig = ReadTextFile(unpacked / (name + ".sig"), &why);
    if (!data || !sig) {
      problems.push_back(archive + ": " + why);
    } else if (!platform::VerifyEd25519(publicKeyPem, Bytes(*data), Bytes(*sig))) {
      problems.push_back(archive + ": the signature of " + name + " does not verify with the public key");
    }
  }
}

// A HEAD of an archive's address, as the launcher's transfer makes it: redirects followed, from
// https only to https.
struct Answer {
  long status = 0;
  int64_t length = -1;  // the announced Content-Length, -1 when none
  std::string error;    // the transfer's failure; empty when an answer came
};
// Leaves either error filled, with status still 0, or error empty and status and length set, so
// callers must test error first. An HTTP status such as 404 is an answer and not a transfer error,
// because curl is not told to fail on it.
Answer Head(const std::string& url) {
  Answer a;
  CURL* easy = curl_easy_init();
  if (!easy) {
    a.error = "out of memory";
    return a;
  }
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Asks for the headers alone, so the archive's size is learned without downloading it.
  curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 32L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, url.starts_with("https:") ? "https" : "http,https");
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 60L);
  // Keeps libcurl from using signals for its timeouts, which would affect the whole process.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  const CURLcode code = curl_easy_perform(easy);
  if (code != CURLE_OK) {
    // curl may fail without filling the buffer; the generic text for the code stands in then, so
    // error is not left empty after a failure.
    a.error = errorText[0] ? errorText : curl_easy_strerror(code);
  } else {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &a.status);
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    a.length = length;
  }
  curl_easy_cleanup(easy);
  return a;
}

void CheckAddresses(const Framework::Inner::AssetHotUpdateData& asset, VerifyReport& report) {
  // A set, so that two templates forming the same address lead to one request and count once in
  // report.addresses.
  std::set<std::string> urls;
  for (const std::string* pattern : {&asset.DownloadUrl, &asset.DownloadUrl_Backup}) {
    if (!pattern->empty()) urls.insert(Framework::Inner::ArchiveUrl(*pattern, asset.FolderName));
  }
  if (urls.empty()) report.problems.push_back(asset.FolderName + ": no download address to fetch it from");
  for (const auto& url : urls) {
    ++report.addresses;
    const Answer a = Head(url);
    // The order matters: after a failed transfer there is no status to judge, and the length that
    // comes with a 404 belongs to the error page, so it is not compared with the archive's size.
    if (!a.error.empty()) {
      report.problems.push_back(asset.FolderName + ": cannot fetch " + url + ": " + a.error);
    } else if (a.status >= 400) {
      report.problems.push_back(asset.FolderName + ": " + url + " answers " + std::to_string(a.status));
    } else if (a.length != asset.AssetSize) {
      report.problems.push_back(asset.FolderName + ": " + url + " announces " +
                                (a.length < 0 ? std::string("no length") : std::to_string(a.length) + " bytes") +
                                ", the configuration says " + std::to_string(asset.AssetSize));
    }
  }
}

}  // namespace

VerifyReport VerifyRelease(const VerifyOptions& o) {
  VerifyReport report;
  auto& problems = report.problems;
  HotUpdateConfig config;
  std::string why;
  if (!ReadReleaseConfig(o.releaseDir / "HotUpdateConfig.json", config, &why)) {
    problems.push_back(why);
    return report;
  }
  TempFolder temp;
  // The folder is needed only for unpacking, so failing to make it matters only when a password
  // was given.
  if (!o.password.empty() && temp.path().empty()) {
    problems.push_back(std::string("cannot make a temporary folder to unpack into: ") + std::strerror(errno));
    return report;
  }
  for (const auto& asset : config.AllNormalAssets) {
    ++report.archives;
    const std::string& archive = asset.FolderName;
    const fs::path file = o.releaseDir / archive;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
      problems.push_back(archive + " (" + asset.AssetName + "): missing from " + o.releaseDir.string());
      continue;
    }
    const auto size = static_cast<int64_t>(fs::file_size(file, ec));
    // A wrong size does not end the archive's checks: it is still fetched and unpacked, and may
    // add further problems.
    if (size != asset.AssetSize) {
      problems.push_back(archive + ": " + std::to_string(size) + " bytes, the configuration says " +
                         std::to_string(asset.AssetSize));
    }
    if (o.fetch) CheckAddresses(asset, report);
    // Everything below needs the unpacked files. Without a password the public key therefore has
    // no effect either.
    if (o.password.empty()) continue;

    const fs::path unpacked = temp.path() / asset.AssetName;
    IgnoreUnzip callback;
    // The error text is copied out because done and the log capture both end with the inner block.
    std::string failed;
    {
      // The unzip code logs its failure too; the report already carries it.
      platform::LogCapture quiet;
      if (auto done = Zip::DecompressFile(file.string(), unpacked.string(), &callback, o.password); !done) {
        failed = done.error().text;
      }
    }
    if (!failed.empty()) {
      problems.push_back(archive + ": cannot be opened with the password: " + failed);
      // A failed unpacking may have left some files behind; they go before the next archive is
      // unpacked.
      fs::remove_all(unpacked, ec);
      continue;
    }
    // files is what the archive really holds and listed is what the configuration names. Comparing
    // them both ways finds listed files that are absent and files nobody listed.
    std::set<std::string> files = FilesBelow(unpacked);
    std::set<std::string> listed;
    for (const auto& code : asset.MD5Codes) {
      listed.insert(code.fileName);
      const fs::path path = unpacked / code.fileName;
      if (!files.count(code.fileName)) {
        problems.push_back(archive + ": " + code.fileName + " is listed but not in the archive");
        continue;
      }
      ++report.files;
      const auto actual = static_cast<int64_t>(fs::file_size(path, ec));
      // A file of the wrong size is hashed all the same, so one changed file can give two
      // problems.
      if (actual != code.fileSize) {
        problems.push_back(archive + ": " + code.fileName + " has " + std::to_string(actual) +
                           " bytes, the configuration says " + std::to_string(code.fileSize));
      }
      auto md5 = MD5::TryGetMD5HashFromFile(path.string(), &why);
      if (!md5) {
        problems.push_back(archive + ": cannot hash " + code.fileName + ": " + why);
      } else if (*md5 != code.md5Code) {
        problems.push_back(archive + ": " + code.fileName + " does not match its MD5 (" + *md5 +
                           ", the configuration says " + code.md5Code + ")");
      }
    }
    for (const auto& name : files) {
      if (!listed.count(name)) problems.push_back(archive + ": " + name + " is in the archive but not listed");
    }
    // Only the archive whose asset name is kCodeFolder has its signatures checked.
    if (!o.publicKeyPem.empty() && asset.AssetName == kCodeFolder) {
      CheckSignatures(archive, unpacked, files, o.publicKeyPem, problems);
    }
    // Removed at the end of each round, so the temporary folder holds one unpacked archive at a
    // time.
    fs::remove_all(unpacked, ec);
  }
  return report;
}

// Makes the pair in memory first, then the folder, then the files, so a failure to generate leaves
// the disk untouched. error is written without a test and must not be null.
bool WriteSigningKeys(const fs::path& dir, std::string* error) {
  std::string privateKey, publicKey;
  if (!platform::GenerateEd25519KeyPair(privateKey, publicKey)) {
    *error = "cannot make an Ed25519 key pair";
    return false;
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    *error = "cannot create " + dir.string() + ": " + ec.message();
    return false;
  }
  // Both names are checked before either file is written; otherwise an existing public key would
  // be noticed only after a new private key had been stored beside it.
  for (const char* name : {kPrivateKeyName, kPublicKeyName}) {
    if (fs::exists(dir / name, ec)) {
      *error = (dir / name).string() + " already exists; keygen never replaces a key";
      return false;
    }
  }
  // O_EXCL: a key that appeared meanwhile is not replaced either.
  auto write = [&](const char* name, const std::string& text, mode_t mode) {
    // The mode is given to open itself, so the private key does not exist even briefly with wider
    // permissions.
    const fs::path path = dir / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    bool ok = fd >= 0;
    size_t done = 0;
    // write may take only part of the text, so done tracks how far it got. An interrupted call is
    // tried again; a result of 0 or another error ends the loop as a failure.
    while (ok && done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<size_t>(n);
    }
    if (!ok) *error = "cannot write " + path.string() + ": " + std::strerror(errno);
    // Some file systems report a failed write only at close, so its result counts too. The ok test
    // keeps an earlier error message from being overwritten.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
      ok = false;
      *error = "cannot write " + path.string() + ": " + std::strerror(errno);
    }
    return ok;
  };
  return write(kPrivateKeyName, privateKey, 0600) && write(kPublicKeyName, publicKey, 0644);
}

}  // namespace ferry::tools
