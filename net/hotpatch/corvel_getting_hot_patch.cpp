#include "ferry/net/hotpatch/corvel_getting_hot_patch.h"

#include <charconv>
#include <chrono>
#include <limits>
#include <optional>

#include "ferry/net/dns_resolve_util.h"
#include "ferry/net/hotpatch/hot_patch_identity.h"
#include "ferry/net/web_request_manager.h"
#include "ferry/platform/component.h"
#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/log.h"
#include "ferry/platform/safe_call.h"
#include "ferry/platform/worker_pool.h"

namespace CorvelHotPatchNS {
namespace {

namespace Log = ferry::platform::Log;
using ferry::platform::SafeCall;

std::vector<EnvInfo> Rows(const std::vector<ferry::platform::EnvInfoRow>& table) {
  std::vector<EnvInfo> rows;
  rows.reserve(table.size());
  for (const auto& r : table) rows.emplace_back(r.cgi, r.host, r.secret);
  return rows;
}

// The first row with this id wins, so order matters if an id appears twice. An empty result means
// no row, which differs from a row whose host is empty.
std::optional<std::string> HostFor(const std::vector<ferry::platform::EnvInfoRow>& table, const std::string& id) {
  for (const auto& r : table) {
    if (r.cgi == id) return r.host;
  }
  return std::nullopt;
}

// The whole text must be one number in range: "42", "+42" and "-42" are accepted, while "", "+",
// "12a" and "2147483648" give nullopt. from_chars does not take a leading plus, so it is stepped
// over first.
std::optional<int32_t> DecimalInt32(const std::string& text) {
  int32_t value = 0;
  const char* begin = text.data();
  if (!text.empty() && text.front() == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  if (begin == text.data() + text.size() || ec != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// The state's code, when it is a JSON integer that fits int32. The record reader alone would take
// false, 0.9, null or 2^32 for some number, and 0 means success.
std::optional<int32_t> StateCode(const ferry::platform::Json& state) {
  if (!state.is_object()) return std::nullopt;
  auto code = state.find("code");
  if (code == state.end() || !code->is_number_integer()) return std::nullopt;
  // An unsigned value may be too large for int64_t, so it is compared at its own width before
  // narrowing: 2147483647 passes, 2147483648 does not. Negative codes take the signed path below.
  if (code->is_number_unsigned()) {
    auto u = code->get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
    return static_cast<int32_t>(u);
  }
  auto n = code->get<int64_t>();
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(n);
}

}  // namespace

std::string CorvelGettingHotPatch::TEST_HOST() { return ferry::platform::Settings().testHost; }
std::vector<EnvInfo> CorvelGettingHotPatch::envInfos() { return Rows(ferry::platform::Settings().envInfos); }
std::vector<EnvInfo> CorvelGettingHotPatch::envInfosBeifen() {
  return Rows(ferry::platform::Settings().envInfosBeifen);
}

// Debug mode takes precedence over a retry. A retry whose id has no backup row falls through to
// the main table, so a missing backup entry does not by itself leave the query without a host.
std::optional<std::string> CorvelGettingHotPatch::GetHost(const std::string& /*gameId*/, bool isDebug, bool isRetry) {
  if (isDebug) return TEST_HOST();
  const std::string id = HotPatchIdentity().GetCgi();
  const auto& settings = ferry::platform::Settings();
  if (isRetry) {
    if (auto backup = HostFor(settings.envInfosBeifen, id)) return backup;
  }
  return HostFor(settings.envInfos, id);
}

// Each value is read in its own statement because C++ does not fix the order in which constructor
// arguments are evaluated.
BaseInfo CorvelGettingHotPatch::GetBaseInfo() {
  IHotPatchIdentity& sdk = HotPatchIdentity();
  // Read in the order of the record's fields.
  std::string gameId = sdk.GetCgi();
  std::string pn = sdk.GetPn();
  std::string os = sdk.GetOs();
  std::string puid = sdk.GetPUID();
  std::string pnVersion = sdk.GetPnVersion();
  std::string distributor = sdk.GetAppDistributor();
  return BaseInfo(gameId, pn, os, puid, pnVersion, distributor);
}

int32_t CorvelGettingHotPatch::NowTimestamp() {
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return static_cast<int32_t>(seconds);
}

HotPatchReq CorvelGettingHotPatch::MakeRequest(const BaseInfo& info, int32_t gameVersionCode, int32_t timestamp) {
  HotPatchReq req;
  req.timestamp = timestamp;
  req.os = info.os;
  req.gameId = info.gameId;
  req.puid = info.puid;
  // The identity reports the version as text but the request carries a number: "107" is sent as
  // 107, while "1.0.7" or an empty text becomes 0 and the query still goes out.
  auto pnVersion = DecimalInt32(info.pnVersion);
  if (!pnVersion) {
    // The server decides what an unknown package version gets.
    Log::Warning("CorvelGettingHotPatch pnVersion \"" + info.pnVersion + "\" is not a decimal number; sending 0");
  }
  req.pnVersion = pnVersion.value_or(0);
  req.gameVresion = gameVersionCode;
  req.distributor = info.distributor;
  req.pn = info.pn;
  return req;
}

std::variant<HotPatchResp, ApiError> CorvelGettingHotPatch::Classify(std::string_view view) {
  auto fail = [view] { return ApiError::JsonFormatError(std::string(view)); };
  auto json = ferry::platform::ParseJson(view);
  if (!json || !json->is_object()) return fail();
  auto state = json->find("state");
  if (state == json->end() || !StateCode(*state)) return fail();
  // The content (megabytes) moves out of the parsed value rather than being copied with the rest.
  std::optional<std::string> content;
  if (auto data = json->find("data"); data != json->end() && data->is_object())
    if (auto c = data->find("content"); c != data->end() && c->is_string()) content = std::move(c->get_ref<std::string&>());
  HotPatchApiResult result;
  try {
    json->get_to(result);
    if (content) result.data.content = std::move(*content);
  } catch (const std::exception&) {
    return fail();
  }
  if (result.state.code != 0) return ApiError::ReturnError(result.state);
  // A success without its data record is no answer the caller could use.
  auto data = json->find("data");
  if (data == json->end() || !data->is_object()) return fail();
  return std::move(result.data);
}

// Takes the outcome by value so that the record can be moved into the callback. An empty callback
// is skipped, and a success without a success handler does not turn into a fail call.
void CorvelGettingHotPatch::Deliver(std::variant<HotPatchResp, ApiError> outcome, const OnSuccess& success,
                                    const OnFail& fail) {
  if (auto* resp = std::get_if<HotPatchResp>(&outcome)) {
    if (success) SafeCall("CorvelGettingHotPatch success", [&] { success(std::move(*resp)); });
  } else if (fail) {
    SafeCall("CorvelGettingHotPatch fail", [&] { fail(std::get<ApiError>(outcome)); });
  }
}

// Classifies and delivers in one step on the calling thread, without the worker.
void CorvelGettingHotPatch::ReadAnswer(const std::string& text, const OnSuccess& success, const OnFail& fail) {
  Deliver(Classify(text), success, fail);
}

void CorvelGettingHotPatch::GetHotPatchJson(ferry::platform::Component* mono, bool isDebug,
                                            int32_t gameVersionCode, OnSuccess success, OnFail fail, bool isRetry) {
  Revalidation plain;
  if (success) plain.success = [success](HotPatchResp resp, std::string) { success(std::move(resp)); };
  GetHotPatchJson(mono, isDebug, gameVersionCode, std::move(plain), std::move(fail), isRetry);
}

void CorvelGettingHotPatch::GetHotPatchJson(ferry::platform::Component* mono, bool isDebug,
                                            int32_t gameVersionCode, Revalidation revalidation, OnFail fail,
                                            bool isRetry) {
  using Framework::Inner::DNSResolveUtil;
  using Framework::Inner::HttpDNSTypeDefine;
  using Framework::Inner::WebRequestManager;

  const BaseInfo info = GetBaseInfo();
  const std::string url = GetHost(info.gameId, isDebug, isRetry).value_or("") + "/getBunble";
  const std::string body = MakeRequest(info, gameVersionCode, NowTimestamp()).ToJson();
  Log::Info("CorvelGettingHotPatch ready to get the hot patch " + url + " " + body);
  const bool needResolve = DNSResolveUtil::HttpDNSType_GetBundle() == HttpDNSTypeDefine::Normal;

  // Without an owner the answer is always delivered; with one, only while it lives.
  std::weak_ptr<ferry::platform::Component> owner;
  if (mono) owner = mono->WeakSelf();
  auto alive = [owner, owned = mono != nullptr] {
    if (!owned) return true;
    auto component = owner.lock();
    return component && !component->IsDestroyed();
  };
  // The answer's status and ETag come just before its text, on the main thread.
  struct Head {
    int32_t status = 0;
    std::string etag;
  };
  auto head = std::make_shared<Head>();
  Framework::Inner::PostOptions options;
  options.acceptCompressed = true;
  options.ifNoneMatch = revalidation.heldEtag;
  options.onAnswer = [head](int32_t status, const std::string& etag) { *head = {status, etag}; };
  auto unchanged = std::move(revalidation.unchanged);
  const bool validatorSent = !revalidation.heldEtag.empty();
  // The answer's ETag rides along with the data record to the caller.
  OnSuccess success;
  if (revalidation.success) {
    success = [head, found = std::move(revalidation.success)](HotPatchResp resp) { found(std::move(resp), head->etag); };
  }
  auto onAnswer = [url, success, fail, unchanged, validatorSent, head, alive](std::string answer) {
    if (head->status == 304) {
      if (!alive()) return;
      if (validatorSent && unchanged) {
        SafeCall("CorvelGettingHotPatch unchanged", [&] { unchanged(); });
      } else if (fail) {
        // Without a validator sent there is no answer it could mean.
        const char* why = validatorSent ? "Not Modified" : "Not Modified, but no validator was sent";
        SafeCall("CorvelGettingHotPatch fail", [&] { fail(ApiError::HttpError(304, why)); });
      }
      return;
    }
    // The answer runs to megabytes: its line is built and logged, and the answer parsed, on a
    // worker; the outcome comes back to this thread.
    auto text = std::make_shared<const std::string>(std::move(answer));
    auto parse = [text, url, success, fail, alive] {
      Log::WriteJoined(ferry::platform::LogLevel::Info, {"get response from ", url, " ", *text});
      auto outcome = std::make_shared<std::variant<HotPatchResp, ApiError>>(Classify(*text));
      ferry::platform::Engine::Get().Post([outcome, success, fail, alive] {
        if (!alive()) return;
        Deliver(std::move(*outcome), success, fail);
      });
    };
    if (!ferry::platform::Workers().Submit(parse)) {
      Log::WriteJoined(ferry::platform::LogLevel::Info, {"get response from ", url, " ", *text});
      ReadAnswer(*text, success, fail);
    }
  };
  auto onTransportFail = [fail](int32_t status, const std::string& message) {
    if (fail) SafeCall("CorvelGettingHotPatch fail", [&] { fail(ApiError::HttpError(status, message)); });
  };
  WebRequestManager::Instance()->EngineRequestPost(url, body, needResolve, onAnswer, onTransportFail, 10,
                                                   std::move(options));
}

}  // namespace CorvelHotPatchNS
