#pragma once
// Zip archives: packing files and folders, unpacking into a folder, optionally with the
// traditional zip password. Built on libarchive (deflate, "zipcrypt" encryption).
//
// Packing writes each folder's entry before its files and subfolders, skips "*.meta" files and
// stores names as UTF-8 (flagged so). Unpacking walks the archive in order, streams each file
// through a small fixed buffer and refuses any entry that would land outside the target folder.
// Folders a file needs are made as it comes, whether or not the archive lists them. Below the
// target folder no link is followed (no_follow.h): each file is written under a name of its own
// and renamed over the entry's name, so an old file, or a hard link planted there, is replaced,
// never written into. An entry that inflates past its listed size is damage and stops there;
// UnzipBounds bounds the whole. A failed entry leaves nothing of itself behind.
// Names that the archive does not flag as UTF-8 are decoded with the process-wide default code
// page (SetDefaultCodePage; the launcher sets 936, GBK, before its first unpacking).
//
// Large archives in memory (bytes, mappings, files) are split by entries into slices that the
// calling thread and the worker pool unpack at once, each slice with its own reader seeking
// through a central directory: a directory of the slice's entries alone where the archive allows
// it (zip_directory.h), else the archive's own. Entries then come out of order, and PreUnzip and
// PostUnzip run on several threads at once (see IUnzipCallback). The first failing slice stops the
// others and its cause is the result. Pages of a mapping are given back as they are unpacked.
//
// Every call is synchronous and keeps no state, so different archives may be handled on
// different threads at once; FinishAllUnzip runs on the calling thread. Each call with a callback
// ends in exactly one FinishAllZip / FinishAllUnzip; failures are logged, never thrown.
// DecompressFile also returns the failure, so that a caller can tell the player why: an archive
// error with libarchive's code, or the storage error of the write that the system refused (a
// full disk among them), its errno kept. The callback's result says the same.
//
// The parts, each in its own file: zip_pack.h (packing), zip_extract.h (unpacking one reader's
// entries) with zip_paths.h (where a name leads), zip_slices.h (large archives in slices),
// zip_memory_source.h and zip_stream_source.h (what readers read), zip_archive.h (libarchive's
// handles, names and code page).

#include <cstddef>
#include <cstdint>
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ferry/net/mapped_file.h"
#include "ferry/net/unzip_callback.h"
#include "ferry/net/zip_callback.h"
#include "ferry/platform/error.h"

namespace Framework::Inner {

// What one unpacking may write.
struct UnzipBounds {
  // Unpacked bytes of all entries together; -1: no bound but each entry's own listed size.
  int64_t maxBytes = -1;
};

class Zip {
 public:
  using Result = ferry::platform::Result<void>;
  static constexpr int CompressLevel = 6;

  // How the failure text of an archive that the password (or its absence) cannot open begins;
  // its code is ArchiveCode::WrongPassword. libarchive refused an encrypted entry's passphrase.
  // Traditional encryption checks a password with one byte, so a wrong one may also pass that
  // check and come out as damaged data.
  static constexpr std::string_view kPasswordFailure = "the password does not open the archive: ";
  static bool IsPasswordFailure(const ferry::platform::Error& error) {
    return error.Is(ferry::platform::ErrorCategory::Archive, ferry::platform::ArchiveCode::WrongPassword);
  }

  // Paths are packed in order, folders recursively; an empty list or output path fails.
  static void Compress(const std::vector<std::string>& _fileOrDirectoryArray,
                       const std::string& _outputPathName, IZipCallback* _zipCallback,
                       const std::string& _password = "");

  static Result DecompressFile(const std::string& _filePathName, const std::string& _outputPath,
                               IUnzipCallback* _unzipCallback, const std::string& _password = "",
                               UnzipBounds* _bounds = nullptr);
  // Empty bytes count as absent.
  static Result DecompressFile(std::span<const uint8_t> _fileBytes, const std::string& _outputPath,
                               IUnzipCallback* _unzipCallback, const std::string& _password = "",
                               UnzipBounds* _bounds = nullptr);
  // Reads through the mapping, giving its pages back as it goes; null counts as absent.
  static Result DecompressFile(const MappedFile* _archive, const std::string& _outputPath,
                               IUnzipCallback* _unzipCallback, const std::string& _password = "",
                               UnzipBounds* _bounds = nullptr);
  // The stream must be positioned at the archive's start; it is read, not closed.
  static Result DecompressFile(std::istream* _inputStream, const std::string& _outputPath,
                               IUnzipCallback* _unzipCallback, const std::string& _password = "",
                               UnzipBounds* _bounds = nullptr);

  // Code page (Windows numbering: 936 GBK, 437 the zip default, 65001 UTF-8) for entry names
  // without the UTF-8 flag. Safe to change and read from any thread; affects later unpackings.
  static void SetDefaultCodePage(int codePage);
  static int GetDefaultCodePage();

  // Archives of at least this many bytes are unpacked in slices (default 16 MiB). Any thread;
  // affects later unpackings.
  static void SetParallelUnzipThreshold(size_t bytes);
  static size_t GetParallelUnzipThreshold();
};

}  // namespace Framework::Inner
