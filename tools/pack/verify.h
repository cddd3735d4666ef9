#pragma once
// ferry-pack verify and keygen: checking a release folder before it is served, and making the
// key pair that signs code files.
//
// Verifying reads the release's HotUpdateConfig.json and, for every listed folder, checks that its
// archive is there with the listed size; with the zip password it unpacks the archive into a
// temporary folder and checks the list of files, each one's size and MD5; with a public key it
// checks the signature of every code file of "HotUpdateDlls"; with fetch, it asks the content
// servers for every archive with a HEAD at the addresses the launcher forms from the templates
// (net/archive_url.h), which must answer with the listed size. Every problem is named, one line
// each; nothing in the release folder is changed. All of it runs on the calling thread.

#include <filesystem>
#include <string>
#include <vector>

namespace ferry::tools {

struct VerifyOptions {
  std::filesystem::path releaseDir;
  std::string password;      // empty: the archives are not opened, only their sizes checked
  std::string publicKeyPem;  // empty: signatures are not checked
  bool fetch = false;        // ask the servers named by DownloadUrl and DownloadUrl_Backup
};

struct VerifyReport {
  std::vector<std::string> problems;  // one line each, naming the archive and the file
  int archives = 0;                   // listed in the configuration
  int files = 0;                      // checked by MD5
  int addresses = 0;                  // asked with fetch
};

VerifyReport VerifyRelease(const VerifyOptions& options);

// The file names keygen writes into its folder.
inline constexpr const char* kPrivateKeyName = "code-signing-private.pem";
inline constexpr const char* kPublicKeyName = "code-signing-public.pem";

// Writes a new Ed25519 key pair as PEM files into dir (made when missing): the private key
// readable by its owner only. Refuses to replace an existing key file.
bool WriteSigningKeys(const std::filesystem::path& dir, std::string* error);

}  // namespace ferry::tools
