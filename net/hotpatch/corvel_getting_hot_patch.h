#pragma once
// CorvelGettingHotPatch: asks the publisher's hot-patch server whether, and to what, the game's
// resources must be updated, with one JSON POST of the game's identity to "<server>/getBunble".
//
// The server is the row of the deployment settings' table whose identifier equals the SDK's game
// identifier (the backup table first on a retry, the test server in debug mode). The query goes
// through WebRequestManager's engine transport, falling back to the DNS-over-HTTPS route when the
// resolver's mode for it is Normal. Every query ends in exactly one of success (the answer's data
// record, content unread) or fail (an ApiError), later and on the main thread; the answer is read
// on a worker, and once the owner (mono) is destroyed neither callback runs. No row for the
// game means the bare path "/getBunble", which fails as a transport error with status 0. The
// client keeps no state between queries and never retries by itself.
//
// The query asks for a compressed answer (the configuration lists every file's digest and
// compresses to about a quarter). A caller that holds an earlier answer may revalidate it: its
// ETag goes as If-None-Match, and a server that supports it answers 304 Not Modified without a
// body, which ends in unchanged instead of success, on either route. A 304 to a query that sent
// no validator says nothing the caller could use: it fails as an HTTP error with status 304.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ferry/net/hotpatch/api_error.h"
#include "ferry/net/hotpatch/hot_patch_records.h"
#include "ferry/platform/singleton.h"

namespace CorvelHotPatchNS {

class CorvelGettingHotPatch : public Framework::Inner::Singleton<CorvelGettingHotPatch> {
 public:
  // The answer is handed over, so that its megabytes of content move rather than copy.
  using OnSuccess = std::function<void(HotPatchResp)>;
  using OnFail = std::function<void(const ApiError&)>;

  // From the deployment settings, read at each call.
  static std::string TEST_HOST();
  static std::vector<EnvInfo> envInfos();
  static std::vector<EnvInfo> envInfosBeifen();

  // Main thread. mono, when given, owns the query: its callbacks never run after it is destroyed.
  static void GetHotPatchJson(ferry::platform::Component* mono, bool isDebug, int32_t gameVersionCode,
                              OnSuccess success, OnFail fail, bool isRetry);

  // The same, revalidating the answer that heldEtag (empty: none) belongs to. success also gets
  // the new answer's ETag ("" when it has none); unchanged runs, instead, on a 304 to heldEtag
  // (without unchanged, that 304 fails as an HTTP error).
  struct Revalidation {
    std::string heldEtag;
    std::function<void(HotPatchResp, std::string etag)> success;
    std::function<void()> unchanged;
  };
  static void GetHotPatchJson(ferry::platform::Component* mono, bool isDebug, int32_t gameVersionCode,
                              Revalidation revalidation, OnFail fail, bool isRetry);
  // gameId is accepted, but the lookup uses the SDK's identifier.
  static std::optional<std::string> GetHost(const std::string& gameId, bool isDebug, bool isRetry);
  static BaseInfo GetBaseInfo();
  static int32_t NowTimestamp();
  // The request body for this identity and game version at this time.
  static HotPatchReq MakeRequest(const BaseInfo& info, int32_t gameVersionCode, int32_t timestamp);
  // What an answer text means: success gets the data record, otherwise the error.
  static void ReadAnswer(const std::string& text, const OnSuccess& success, const OnFail& fail);

 private:
  // Any thread: what an answer text means.
  static std::variant<HotPatchResp, ApiError> Classify(std::string_view text);
  static void Deliver(std::variant<HotPatchResp, ApiError> outcome, const OnSuccess& success, const OnFail& fail);
};

}  // namespace CorvelHotPatchNS
