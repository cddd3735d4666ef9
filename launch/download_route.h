#pragma once
// Where the next attempt at a folder's archive goes. There are two routes: the engine's request
// to the address as written, and a DNS-over-HTTPS lookup of its host followed by the HTTPS job
// to the address the lookup gave. There are two addresses: DownloadUrl and, on a retry,
// DownloadUrl_Backup. The file-download mode (HttpDNSConfig.json) picks the first attempt; each
// kind of failure then leads to the next attempt by the table in download_route.cpp, until one
// attempt succeeds.

#include <cstdint>

namespace Framework::Inner {

enum class ArchiveRoute { Engine, Lookup };

struct ArchiveStep {
  ArchiveRoute route = ArchiveRoute::Engine;
  bool isReTry = false;  // the backup address
  bool operator==(const ArchiveStep&) const = default;
};

enum class ArchiveFailure {
  EngineTransfer,  // the player chose to retry
  Lookup,          // no dialog
  HttpsTransfer,   // the player chose to retry
};

ArchiveStep FirstArchiveStep(int32_t fileDownloadMode);
ArchiveStep NextArchiveStep(int32_t fileDownloadMode, ArchiveFailure failed, const ArchiveStep& current);

}  // namespace Framework::Inner
