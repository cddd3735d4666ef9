#include "ferry/launch/download_route.h"

#include "ferry/net/http_dns_type_define.h"

namespace Framework::Inner {

namespace {

struct Next {
  ArchiveRoute route;
  bool flip;  // the other address of the two
};

constexpr Next kEngineFlip{ArchiveRoute::Engine, true};
constexpr Next kLookupSame{ArchiveRoute::Lookup, false};
constexpr Next kLookupFlip{ArchiveRoute::Lookup, true};

// By failure (rows, in ArchiveFailure's order) and mode (columns). A mode never makes some
// failures (no lookups when disabled, no engine transfers when the lookup always comes first);
// their cells say what the others do.
constexpr Next kNext[3][3] = {
    //                  Disable      Normal       Always
    /* EngineTransfer */ {kEngineFlip, kLookupSame, kEngineFlip},
    /* Lookup         */ {kEngineFlip, kEngineFlip, kLookupFlip},
    /* HttpsTransfer  */ {kEngineFlip, kEngineFlip, kLookupFlip},
};

// A mode outside the three acts as Disable.
int Column(int32_t mode) {
  return mode == HttpDNSTypeDefine::Normal ? 1 : mode == HttpDNSTypeDefine::Always ? 2 : 0;
}

}  // namespace

ArchiveStep FirstArchiveStep(int32_t fileDownloadMode) {
  return {Column(fileDownloadMode) == 2 ? ArchiveRoute::Lookup : ArchiveRoute::Engine, false};
}

ArchiveStep NextArchiveStep(int32_t fileDownloadMode, ArchiveFailure failed, const ArchiveStep& current) {
  const Next& next = kNext[static_cast<int>(failed)][Column(fileDownloadMode)];
  return {next.route, next.flip != current.isReTry};
}

}  // namespace Framework::Inner
