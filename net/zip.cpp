/*
 * Entry points for packing and unpacking that check the arguments, choose how the archive is read
 * and report the end to the callback. Each DecompressFile overload first goes through Refused,
 * then hands its source to UnpackMemory (bytes or a mapping) or to Unpack (a descriptor or stream
 * read in order), and passes the result through Finish. The sources are borrowed by the unpacking,
 * so they must stay alive until it returns. The settings at the end forward to values shared by
 * the whole process.
 */
#include "ferry/net/zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>

#include "ferry/net/zip_archive.h"
#include "ferry/net/zip_extract.h"
#include "ferry/net/zip_pack.h"
#include "ferry/net/zip_slices.h"
#include "ferry/net/zip_stream_source.h"
#include "ferry/platform/log.h"
#include "ferry/platform/no_follow.h"

namespace Framework::Inner {
namespace {

using namespace zip_detail;
namespace Log = ferry::platform::Log;

// What every DecompressFile checks first: the callback, then the archive and the target. Nothing
// when the call may go on; else its failure, after the callback heard of it.
std::optional<Error> Refused(IUnzipCallback* cb, bool archive, const std::string& outputPath) {
  // Without a callback there is nobody to tell, so this case is only logged and returned; the next
  // one also reports false through FinishOnce.
  if (!cb) {
    Log::Error("[Zip]: unzip callback can not be null!");
    return ZipError(ArchiveCode::Missing, "no unzip callback");
  }
  if (!archive || outputPath.empty()) {
    FinishOnce(cb, false);
    return ZipError(ArchiveCode::Missing, "no archive or no target folder");
  }
  return std::nullopt;
}

// Tells the callback how the unpacking went, and passes the result on.
Result<void> Finish(Result<void> result, IUnzipCallback* cb) {
  // The callback hears of the result before the caller gets it, while the overload's locals, such
  // as an open file or mapping, still exist.
  FinishOnce(cb, result.ok());
  return result;
}

}  // namespace

void Zip::Compress(const std::vector<std::string>& _fileOrDirectoryArray,
                   const std::string& _outputPathName, IZipCallback* _zipCallback,
                   const std::string& _password) {
  // Compress returns nothing, so without a callback the outcome could not be reported; no packing
  // is started.
  if (!_zipCallback) {
    Log::Error("[Zip]: zip callback can not be null!");
    return;
  }
  bool result = false;
  if (!_fileOrDirectoryArray.empty() && !_outputPathName.empty()) {
    result = CompressAll(_fileOrDirectoryArray, _outputPathName, _zipCallback, _password).ok();
  }
  // An exception from the callback is caught and logged here, so that it does not leave Compress.
  try {
    _zipCallback->FinishAllZip(result);
  } catch (const std::exception& e) {
    Log::Error(std::string("[Zip]: zip callback failed: ") + e.what());
  } catch (...) {
    Log::Error("[Zip]: zip callback failed");
  }
}

Result<void> Zip::DecompressFile(const std::string& _filePathName, const std::string& _outputPath,
                                 IUnzipCallback* _unzipCallback, const std::string& _password, UnzipBounds* _bounds) {
  Limits limits(_bounds);
  if (auto refused = Refused(_unzipCallback, !_filePathName.empty(), _outputPath)) return *refused;
  ferry::platform::UniqueFd fd(::open(_filePathName.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    return Finish(Logged(Error::FromErrno(errno, "cannot open " + _filePathName)), _unzipCallback);
  }
  // A large file is mapped, so that it can be unpacked in slices.
  struct stat st;
  // With the default of 16 MiB, a file of 16777216 bytes is mapped and one a byte shorter is read
  // through the descriptor. The same goes for a file whose size cannot be read.
  if (::fstat(fd.get(), &st) == 0 && static_cast<size_t>(st.st_size) >= ParallelThreshold()) {
    // A failed or empty mapping is no error: control falls through to reading the descriptor
    // below. The mapping lives to the end of this block, so view stays valid throughout the
    // unpacking.
    if (auto mapping = MappedFile::Map(fd.get()); mapping && (*mapping)->size() > 0) {
      const MappedFile* view = mapping->get();
      return Finish(UnpackMemory(view->bytes(), view, _outputPath, _unzipCallback, _password, limits),
                    _unzipCallback);
    }
  }
  const int raw = fd.get();
  // archive_read_open_fd does not take ownership of the descriptor; fd closes it when this method
  // returns.
  return Finish(Unpack([raw](archive* a) { return archive_read_open_fd(a, raw, kReadBlockSize); }, _outputPath,
                       _unzipCallback, _password, limits),
                _unzipCallback);
}

Result<void> Zip::DecompressFile(std::span<const uint8_t> _fileBytes, const std::string& _outputPath,
                                 IUnzipCallback* _unzipCallback, const std::string& _password, UnzipBounds* _bounds) {
  Limits limits(_bounds);
  if (auto refused = Refused(_unzipCallback, !_fileBytes.empty(), _outputPath)) return *refused;
  // The null stands for the mapping: these bytes belong to the caller, so there are no mapped
  // pages to give back.
  return Finish(UnpackMemory(_fileBytes, nullptr, _outputPath, _unzipCallback, _password, limits), _unzipCallback);
}

Result<void> Zip::DecompressFile(const MappedFile* _archive, const std::string& _outputPath,
                                 IUnzipCallback* _unzipCallback, const std::string& _password, UnzipBounds* _bounds) {
  Limits limits(_bounds);
  // The null test must come first, as size() is called on the pointer; a null and an empty mapping
  // are refused alike.
  const bool present = _archive && _archive->size() > 0;
  if (auto refused = Refused(_unzipCallback, present, _outputPath)) return *refused;
  return Finish(UnpackMemory(_archive->bytes(), _archive, _outputPath, _unzipCallback, _password, limits),
                _unzipCallback);
}

Result<void> Zip::DecompressFile(std::istream* _inputStream, const std::string& _outputPath,
                                 IUnzipCallback* _unzipCallback, const std::string& _password, UnzipBounds* _bounds) {
  Limits limits(_bounds);
  if (auto refused = Refused(_unzipCallback, _inputStream, _outputPath)) return *refused;
  // source is captured by reference and feeds the reader, so it has to outlive the Unpack call. A
  // stream is not split into slices, whatever its length.
  StreamSource source(_inputStream);
  return Finish(Unpack([&](archive* a) { return source.Open(a); }, _outputPath, _unzipCallback, _password, limits),
                _unzipCallback);
}

void Zip::SetDefaultCodePage(int codePage) { SetCodePage(codePage); }

int Zip::GetDefaultCodePage() { return CodePage(); }

void Zip::SetParallelUnzipThreshold(size_t bytes) { SetParallelThreshold(bytes); }

size_t Zip::GetParallelUnzipThreshold() { return ParallelThreshold(); }

}  // namespace Framework::Inner
