/*
 * Receives named text messages from the native SDK side and turns each one into a typed callback,
 * listener call or log line. A table built once pairs every message name with a handler that holds
 * a reference to its callback slot, so a slot may be filled or replaced at any time. Awake
 * registers the names with the platform, the platform calls Dispatch, and Dispatch finds the row,
 * runs it and logs a refusal or exception. Data feeds also remember their last map and replay it
 * to a listener set later. Remote function calls are matched to their callbacks by a generated id,
 * which PrepareFunctionCall stores before the request text is handed back.
 */
#include "ferry/sdk/bridge/nimbo_callback_manager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>

#include "ferry/platform/format.h"
#include "ferry/platform/game_object.h"
#include "ferry/platform/log.h"

namespace NimboNS {
namespace {

namespace Log = ferry::platform::Log;
using ferry::platform::DumpJson;
using ferry::platform::ParseJson;

// Why a payload was refused; nullopt when the message was handled. Reasons never quote the
// payload: login payloads carry the session token.
using Rejection = std::optional<std::string>;
using Handler = std::function<Rejection(const std::string& payload)>;

// One row of the message table. The same name is registered with the platform in Awake and used as
// the lookup key in Dispatch.
struct Route {
  std::string message;
  Handler handle;
};

// An empty string counts as blank, because all_of over nothing is true. The lambda takes unsigned
// char because isspace is undefined for negative values, which bytes of non-ASCII text can be
// where char is signed.
bool IsBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// Leaves out untouched when the text does not parse. Callers rely on nullopt meaning success, so
// they write "if (auto r = ...) return r" to pass a refusal upwards.
Rejection ParseGeneric(const std::string& payload, Json& out) {
  auto j = ParseJson(payload);  // without the parser's message: it quotes the text
  if (!j) return "payload is not JSON";
  out = std::move(*j);
  return std::nullopt;
}

// Adds the word "payload" in front of the reader's reason, so it reads as a full phrase after
// "rejected:" in Dispatch's log line.
template <class T>
Rejection ReadInto(const Json& j, T& out) {
  if (auto why = ReadSdkValue(j, out)) return "payload " + *why;
  return std::nullopt;
}

// Two stages share one result: text to JSON, then JSON to the record. The second runs only if the
// first succeeded, and either reason reaches the caller unchanged.
template <class T>
Rejection ReadRecord(const std::string& payload, T& out) {
  Json j;
  if (auto r = ParseGeneric(payload, j)) return r;
  return ReadInto(j, out);
}

// Builds the error handed to callbacks when there is no readable SDK error to pass on.
// PrepareFunctionCall and the scene entry handler also use it for failures found on this side.
NimboSDKError ClientError(const std::string& message) {
  return NimboSDKError(kClientErrorDomain, -1, message, -1, message, message);
}

// A failure ends its caller's operation even when its error cannot be read: the callback then gets
// a client error that says so. why is set for the log; neither quotes the payload.
NimboSDKError ReadFailure(const std::string& payload, Rejection& why) {
  if (IsBlank(payload)) {
    why = "payload is empty";
    return ClientError("the SDK reported a failure without an error");
  }
  NimboSDKError error;
  // The assignment inside the condition also resets why to nullopt when the read succeeds, so
  // callers can test why alone to learn whether the returned error came from the SDK.
  if ((why = ReadRecord(payload, error))) return ClientError("the SDK reported a failure with an unreadable error");
  return error;
}

// Invokes a copy: the callback may replace its own slot.
template <class Fn, class... Args>
void Invoke(const Fn& slot, Args&&... args) {
  // An unset slot is a no-op, so handlers can call this without checking first. Those that do
  // check the slot themselves do so to skip parsing or to log.
  if (!slot) return;
  // Replacing a slot destroys the callable it held. Without this copy, a callback that assigns to
  // its own slot would lose its captured state while still running.
  auto callback = slot;
  callback(std::forward<Args>(args)...);
}

// ---- row makers: one per message family ----

Route Text(const char* message, StringCallback& slot) {
  // The slot is captured by reference and read when the message arrives, so a callback set after
  // the table was built is the one called. The payload is passed on as it came, blank or not.
  return {message, [&slot](const std::string& payload) -> Rejection {
            Invoke(slot, payload);
            return std::nullopt;
          }};
}

// Late rows read the payload only when someone waits for it.
Route Failure(const char* message, ErrorCallback& slot, bool late = false) {
  // The message name is kept as a bare pointer, so it must outlive the table; the string literals
  // in BuildRoutes do.
  return {message, [&slot, late, message](const std::string& payload) -> Rejection {
            // A late row with no callback returns before parsing, so a malformed payload leaves no
            // warning. An ordinary row parses and warns even when nobody listens.
            if (late && !slot) return std::nullopt;
            Rejection unreadable;
            NimboSDKError error = ReadFailure(payload, unreadable);
            if (unreadable)
              Log::Warning(std::string("[NimboSDK] ") + message + ": " + *unreadable + ", reported as a client error");
            // Runs for readable and unreadable errors alike, and the row returns nullopt in both
            // cases: a bad error payload is a warning here, not a rejection.
            Invoke(slot, error);
            return std::nullopt;
          }};
}

// For successes whose payload is ignored: the callback receives a default-built R, whatever text
// came with the message.
template <class R>
Route Bare(const char* message, RecordCallback<R>& slot) {
  return {message, [&slot](const std::string&) -> Rejection {
            Invoke(slot, R{});
            return std::nullopt;
          }};
}

Route Notify(const char* message, Action& slot) {
  return {message, [&slot](const std::string&) -> Rejection {
            Invoke(slot);
            return std::nullopt;
          }};
}

// Two messages share one slot and differ only in the fixed flag: the show message calls it with
// true, the hide message with false.
Route LoggedConfig(const char* message, BoolCallback& slot, bool show) {
  return {message, [&slot, show](const std::string&) -> Rejection {
            Invoke(slot, show);
            return std::nullopt;
          }};
}

template <class R>
Route Record(const char* message, RecordCallback<R>& slot, bool late = false) {
  return {message, [&slot, late](const std::string& payload) -> Rejection {
            // With late set and no callback, the payload is not parsed at all, so it cannot be
            // rejected. Without late, a malformed payload is rejected even when the slot is empty.
            if (late && !slot) return std::nullopt;
            R record;
            // A record that cannot be read ends here, and the success callback is not called with
            // a half-filled value.
            if (auto r = ReadRecord(payload, record)) return r;
            Invoke(slot, record);
            return std::nullopt;
          }};
}

// firstPrefix null: no log lines at all.
Route Login(const char* message, LoginCallback& slot, const char* firstPrefix, const char* countPrefix) {
  return {message, [&slot, firstPrefix, countPrefix](const std::string& payload) -> Rejection {
            // Logged before parsing, so the log shows that the message arrived even if its token
            // is then refused.
            if (firstPrefix) Log::Info(firstPrefix);
            NimboSdkAccessToken token;
            if (auto r = ReadRecord(payload, token)) return r;
            // Guards both lines below: countPrefix may be null when firstPrefix is, and adding a
            // string to a null pointer would be undefined. Both lines must also stay above the
            // Invoke, which moves the token away.
            if (firstPrefix) {
              Log::Info(countPrefix + std::to_string(token.linkedAccount.accounts.size()));
              Log::Info(token.accountID);
            }
            Invoke(slot, LoginSuccessResult(std::move(token)));
            return std::nullopt;
          }};
}

// The member pointer picks the listener method, so one row maker serves several events and
// listener types. The payload must be an object holding both gameEntry and adInfo.
template <class L>
Route AdEvent(const char* message, std::shared_ptr<L>& listener,
              void (L::*operation)(const std::string&, const NimboAdInfo&)) {
  return {message, [&listener, operation](const std::string& payload) -> Rejection {
            // With no listener the event counts as handled and the payload is not parsed, so it
            // cannot be rejected.
            if (!listener) return std::nullopt;
            Json j;
            if (auto r = ParseGeneric(payload, j)) return r;
            if (!j.is_object()) return "payload is not an object";
            auto entry = j.find("gameEntry");
            auto info = j.find("adInfo");
            if (entry == j.end() || info == j.end()) return "payload lacks gameEntry or adInfo";
            NimboAdInfo adInfo;
            // The nested object is turned back into text because ReadRecord starts from text. For
            // the same reason a refusal of adInfo alone is worded as a refusal of the payload.
            if (auto r = ReadRecord(DumpJson(*info), adInfo)) return r;
            // A second owner keeps the listener alive through the call even if the callback
            // replaces or clears the shared slot. A gameEntry that is not a string reaches the
            // listener as an empty string instead of refusing the event.
            auto keep = listener;
            ((*keep).*operation)(entry->is_string() ? entry->get<std::string>() : std::string(), adInfo);
            return std::nullopt;
          }};
}

// Variant for events whose payload goes to the listener unparsed. Rows name L explicitly, because
// it cannot be deduced from a lambda passed where a std::function is expected.
template <class L>
Route AdEventRaw(const char* message, std::shared_ptr<L>& listener, std::function<void(L&, const std::string&)> call) {
  return {message, [&listener, call](const std::string& payload) -> Rejection {
            if (!listener) return std::nullopt;
            // Held for the length of the call, so a listener that unregisters itself is not
            // destroyed while its method runs.
            auto keep = listener;
            call(*keep, payload);
            return std::nullopt;
          }};
}

// ---- data feeds ----

template <class Map>
struct Feed {
  // Called with each accepted map, and once more from SetFeedListener when data is already there.
  std::function<void(const Map&)> listener;
  // Empty until the first accepted map that has entries. After that it holds the latest such map;
  // an empty or refused payload leaves it as it was.
  std::optional<Map> data;
  void Clear() {
    listener = nullptr;
    data.reset();
  }
};

Feed<StringMap> gIngameParams;
Feed<StringMap> gAdvertisingIngameParams;
Feed<StringMap> gAfData;
Feed<JsonMap> gAttData;
Feed<IntMap> gUnreadMessageData;

// Rebuilds the map as a JSON object so that maps with different value types can be logged by one
// function.
template <class Map>
std::string MapText(const Map& map) {
  Json j = Json::object();
  for (const auto& [k, v] : map) j[k] = v;
  return DumpJson(j);
}

// Covers a listener that is set after the data arrived: it stores the listener first, then replays
// the remembered map at once. The listener may therefore run before this function returns.
template <class Map>
void SetFeedListener(Feed<Map>& feed, const std::function<void(const Map&)>& listener, const char* setLine,
                     const char* replayLine) {
  feed.listener = listener;
  Log::Info(setLine);
  if (!feed.data) return;
  Log::Info(replayLine + MapText(*feed.data));
  // The listener gets a copy because it may cause another update, which would reset feed.data
  // while the listener is still reading it.
  auto data = *feed.data;
  Invoke(listener, data);
}

// Each converter turns one JSON value into the feed's value type, or refuses it.
bool AsString(const Json& v, std::string& out) {
  // Null becomes an empty string, but numbers, booleans, arrays and objects are refused. In a feed
  // using this converter, {"a":"x","b":1} is refused as a whole because of b.
  if (v.is_null()) out.clear();
  else if (v.is_string()) out = v.get<std::string>();
  else return false;
  return true;
}

// Refuses nothing: strings are kept without quotes, null becomes empty, and other values become
// text. The number 12 gives "12" and the array [1,2] gives its JSON text.
bool AsTextForm(const Json& v, std::string& out) {
  if (v.is_null()) out.clear();
  else if (v.is_string()) out = v.get<std::string>();
  else if (v.is_boolean()) out = ferry::platform::BoolText(v.get<bool>());
  else out = DumpJson(v);
  return true;
}

// Keeps the value as it is, nested objects and null included, for feeds whose listener works with
// JSON directly.
bool AsGeneric(const Json& v, Json& out) {
  out = v;
  return true;
}

// Both int32 limits are exactly representable as double, so the comparison has no rounding of its
// own. NaN fails both tests and is refused.
bool FitsInt32(double d) {
  return d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max();
}

// Accepts null as 0, booleans as 0 or 1, numbers within int32 range, and strings holding a whole
// decimal number. Out-of-range values are refused, not clamped or wrapped.
bool AsInt32(const Json& v, int32_t& out) {
  if (v.is_null()) {
    out = 0;
  } else if (v.is_boolean()) {
    out = v.get<bool>() ? 1 : 0;
  } else if (v.is_number_unsigned()) {
    // Unsigned values are tested before the general integer branch because that branch would match
    // them too, and a value above the int64 maximum would turn negative there. 2147483647 passes
    // and 2147483648 is refused.
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
    out = static_cast<int32_t>(u);
  } else if (v.is_number_integer()) {
    auto i = v.get<int64_t>();
    if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max()) return false;
    out = static_cast<int32_t>(i);
  } else if (v.is_number_float()) {
    // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    double d = std::nearbyint(v.get<double>());  // halves to even
    // The range is checked after rounding and before the cast, since casting an out-of-range
    // double is undefined. 2147483647.4 rounds down and passes; 2147483647.6 rounds up to
    // 2147483648 and is refused.
    if (!std::isfinite(d) || !FitsInt32(d)) return false;
    out = static_cast<int32_t>(d);
  } else if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    size_t b = s.find_first_not_of(" \t\r\n");
    size_t e = s.find_last_not_of(" \t\r\n");
    // A blank string is refused, unlike null, which counts as 0.
    if (b == std::string::npos) return false;
    const char* first = s.data() + b;
    const char* last = s.data() + e + 1;
    // from_chars accepts a minus sign but neither a leading plus nor surrounding spaces, so both
    // are stripped by hand. " +42 " is read as 42.
    if (*first == '+') ++first;
    auto [ptr, ec] = std::from_chars(first, last, out);
    // Requires the whole trimmed text to be consumed: "42a" stops at the a and is refused, and so
    // is "4.5". A number too large for int32 is refused through ec.
    return ec == std::errc() && ptr == last;
  } else {
    return false;
  }
  return true;
}

// Builds a row that converts a JSON object entry by entry, then stores and announces the result.
// The converter fixes which value types the feed accepts, and a null logs function means the
// payload is not logged.
template <class Map, class Convert>
Route FeedRoute(const char* message, Feed<Map>& feed, Convert convert, std::function<void(const std::string&)> logs) {
  return {message, [&feed, convert, logs](const std::string& payload) -> Rejection {
            // Runs before parsing, so payloads that are then refused are logged too.
            if (logs) logs(payload);
            Json j;
            if (auto r = ParseGeneric(payload, j)) return r;
            if (!j.is_object()) return "payload is not an object";
            Map map;
            for (auto it = j.begin(); it != j.end(); ++it) {
              typename Map::mapped_type value{};
              // One bad value refuses the whole message. The entries so far sit in a local map, so
              // the feed keeps its earlier data and the listener never sees a partial update.
              if (!convert(it.value(), value)) return "value of \"" + it.key() + "\" cannot be converted";
              map[it.key()] = std::move(value);
            }
            // An empty object is accepted but changes nothing: the earlier data stays and the
            // listener is not called.
            if (map.empty()) return std::nullopt;
            feed.data.reset();  // ordered maps copy-construct but do not assign
            feed.data.emplace(map);
            // The data is stored before this call, so it is kept for replay even if no listener is
            // set or the listener throws. Passing the local map keeps the argument valid if the
            // callback triggers another update of this feed.
            Invoke(feed.listener, map);
            return std::nullopt;
          }};
}

// ---- remote function calls ----

std::unordered_map<std::string, FunctionCallback>& Calls() {
  // Pending calls by id. PrepareFunctionCall adds an entry, and the success or failure reply
  // removes it, so each call is answered at most once.
  static std::unordered_map<std::string, FunctionCallback> calls;
  return calls;
}

// Makes a random id in the usual 8-4-4-4-12 form. The generator is seeded on the first call and
// reused, so later ids continue one sequence.
std::string NewGuid() {
  static std::mt19937_64 rng{std::random_device{}()};
  uint64_t hi = rng(), lo = rng();
  // Clears the four version bits and sets them to 4, so the third group starts with 4. The next
  // line fixes the top two bits of lo, so the fourth group starts with 8, 9, a or b.
  hi = (hi & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;  // version 4
  lo = (lo & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // RFC 4122 variant
  // 32 hex digits, 4 hyphens and the terminating zero make 37.
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
  return text;
}

// ---- the few messages with rules of their own ----

Rejection OnSdkInitFailed(const std::string& payload) {
  // Stays empty when the SDK's own error was read; the log lines below depend on it, while the
  // callback runs either way.
  Rejection unreadable;
  NimboSDKError error = ReadFailure(payload, unreadable);
  if (!unreadable) {
    Log::Info("sdkInitFailed1: " + error.clientMessage.value_or(""));
    Log::Info(error.clientMessage.value_or(""));
  } else {
    // A blank payload gets only the "error null" line below; the warning is kept for text that was
    // present but could not be read.
    if (!IsBlank(payload)) Log::Warning("[NimboSDK] sdkInitFailed: " + *unreadable + ", reported as a client error");
    Log::Info("sdkInitFailed2: error null");
  }
  if (NimboCallbackManager::initFailedDelegate) {
    Log::Info("sdkInitFailed3: will callback");
    // Whatever the payload, the boot must learn that the initialisation failed, or it waits for ever.
    Invoke(NimboCallbackManager::initFailedDelegate, error);
  } else {
    Log::Info("sdkInitFailed4: callback null");
  }
  return std::nullopt;
}

Rejection OnFetchInviteeListSuccess(const std::string& payload) {
  // The callback can tell "no list" from an empty one: a blank payload or valid JSON that is not
  // an array gives nullopt, while [] gives an empty list. Text that is not JSON is rejected
  // without a callback.
  std::optional<JsonList> list;
  if (!IsBlank(payload)) {
    Json j;
    if (auto r = ParseGeneric(payload, j)) return r;
    if (j.is_array()) list = j.get<JsonList>();
  }
  Invoke(NimboCallbackManager::fetchInviteeListSuccessDelegate, list);
  return std::nullopt;
}

Rejection OnFetchInviteBonusSuccess(const std::string& payload) {
  // Starts as JSON null, so a blank payload skips parsing, fails the array test below and reaches
  // the callback as an empty list. Valid JSON of another type, such as {}, ends the same way.
  Json j;
  if (!IsBlank(payload))
    if (auto r = ParseGeneric(payload, j)) return r;
  std::vector<NimboInviteBonusCategory> categories;
  if (!j.is_array()) {
    Log::Info("invite bonus category list is null");
  } else {
    for (const auto& element : j) {
      Log::Info("invite bonus category foreach");
      // From here on, any malformed category or bonus rejects the whole message, so the callback
      // gets the complete list or is not called.
      if (!element.is_object()) return "a category is not an object";
      auto total = element.find("total");
      auto category = element.find("category");
      auto bonusList = element.find("bonusList");
      // Integers only: 3 passes, while 3.0 and "3" are refused.
      if (total == element.end() || !total->is_number_integer()) return "a category's total is not an integer";
      if (category == element.end() || !category->is_string()) return "a category's name is not a string";
      if (bonusList == element.end() || !bonusList->is_array()) return "a category's bonusList is not an array";
      NimboInviteBonusCategory c;
      c.total = total->get<int64_t>();
      c.category = category->get<std::string>();
      for (const auto& entry : *bonusList) {
        NimboInviteBonus bonus;
        // Each bonus goes back to text because ReadRecord parses text. A refusal is passed up
        // unchanged and does not say which entry failed.
        if (auto r = ReadRecord(DumpJson(entry), bonus)) return r;
        c.bonusList.push_back(std::move(bonus));
      }
      categories.push_back(std::move(c));
    }
  }
  Invoke(NimboCallbackManager::fetchInviteBonusListSuccessDelegate, categories);
  return std::nullopt;
}

Rejection OnGetCompleteSurveyListSuccess(const std::string& payload) {
  // Nobody is waiting, so the payload is not parsed and cannot be rejected.
  if (!NimboCallbackManager::getSurveyCompleteListSuccessDelegate) return std::nullopt;
  Json j;
  if (auto r = ParseGeneric(payload, j)) return r;
  if (!j.is_array()) return "payload is not an array";
  std::vector<SurveyCompleteInfo> list;
  for (const auto& element : j) {
    // Entries that are not objects are skipped, but an object lacking either id refuses the whole
    // list. [5, {"surveyId":"a","answerId":7}] gives one entry, "a" with an empty answer, because
    // an id that is not a string becomes empty.
    if (!element.is_object()) continue;
    auto survey = element.find("surveyId");
    auto answer = element.find("answerId");
    if (survey == element.end() || answer == element.end()) return "an entry lacks surveyId or answerId";
    list.emplace_back(survey->is_string() ? survey->get<std::string>() : std::string(),
                      answer->is_string() ? answer->get<std::string>() : std::string());
  }
  Invoke(NimboCallbackManager::getSurveyCompleteListSuccessDelegate, list);
  return std::nullopt;
}

Rejection OnGetSceneEntryInfoSuccess(const std::string& payload) {
  // A success message without content is reported through the failure callback, so the caller
  // still gets an answer. Content that is present but unreadable is rejected and reaches neither
  // callback.
  if (IsBlank(payload)) {
    Invoke(NimboCallbackManager::getSceneEntryInfoFailedDelegate, ClientError("scene etnry info is empty"));
    return std::nullopt;
  }
  SceneEntryInfo info;
  if (auto r = ReadRecord(payload, info)) return r;
  Invoke(NimboCallbackManager::getSceneEntryInfoSuccessDelegate, info);
  return std::nullopt;
}

Rejection OnCallFunctionSuccess(const std::string& payload) {
  CallFunctionSuccessResponse response;
  if (auto r = ReadRecord(payload, response)) return r;
  auto it = Calls().find(response.callId);
  // An id with no pending entry is ignored without a log line. This covers a second reply to the
  // same call, since the first one removed the entry.
  if (it == Calls().end()) return std::nullopt;
  // Moved out first because erase destroys the stored callbacks.
  auto entry = std::move(it->second);
  Calls().erase(it);  // before the callback, which may start other calls
  Invoke(entry.successCallback, response.response);
  return std::nullopt;
}

Rejection OnCallFunctionFailed(const std::string& payload) {
  CallFunctionFailedResponse response;
  if (auto r = ReadRecord(payload, response)) return r;
  auto it = Calls().find(response.callId);
  if (it == Calls().end()) return std::nullopt;
  // An unreadable error still ends the call: its caller would otherwise wait for ever.
  Rejection why;
  // The error field is itself JSON text inside the reply, so it is parsed separately from the
  // reply around it.
  NimboSDKError error = ReadFailure(response.error, why);
  if (why) Log::Warning("[NimboSDK] callFunctionFailed: " + *why + ", reported as a client error");
  auto entry = std::move(it->second);
  // Erased before the callback, as in the success case: a callback that starts another call
  // changes this map, which could invalidate the iterator.
  Calls().erase(it);
  Invoke(entry.failedCallback, error);
  return std::nullopt;
}

Rejection OnSdkLog(const std::string& payload) {
  Log::Info(payload);
  return std::nullopt;
}

Rejection OnUIListener(const std::string& payload) {
  Log::Info("UIListener:" + payload);
  Invoke(NimboCallbackManager::callbackTypeDelegate, payload);
  return std::nullopt;
}

// ---- the message table ----

using M = NimboCallbackManager;
using RV = NimboRewardedVideoListener;
using IA = NimboInterstitialAdListener;
using NA = NimboNativeAdListener;

// Building the table only binds references to the slots and feeds; none is read until a message
// arrives. A new message needs a row here, and Awake, Dispatch and MessageNames then pick it up
// without further changes.
std::vector<Route> BuildRoutes() {
  return {
      // Text pass-through.
      Text("isShowAdSuccess", M::isShowAdSuccessDelegate),
      Text("showGuidPageViewSuccess", M::showGuidPageViewSuccessDelegate),
      Text("showRealNameViewSuccess", M::showRealNameViewSuccessDelegate),
      Text("showRealNameViewFailed", M::showRealNameViewFailedDelegate),
      Text("sdkRealNameStartOnSuccessful", M::realNameUISuccessDelegate),
      Text("sdkRealNameStartOnFailed", M::realNameUIFailedDelegate),
      Text("userVerify", M::userVerifyDelegate),
      Text("sdkLogoutSuccess", M::logoutSuccessDelegate),
      Text("resetPasswordWithEmailSuccess", M::resetPasswordWithEmailSuccessDelegate),
      Text("createInviteCodeSuccess", M::createInviteCodeSuccessDelegate),
      Text("uploadInviteCodeSuccess", M::uploadInviteCodeSuccessDelegate),
      Text("verifyIdCardSuccess", M::verifyIdCardSuccessDelegate),
      Text("fetchPaidAmountSuccess", M::fetchPaidAmountSuccessDelegate),
      Text("pushInitSuccess", M::pushInitSuccessDelegate),
      Text("bindAccountsSuccess", M::bindAccountsSuccessDelegate),
      Text("getRedeemSuccess", M::getRedeemSuccessDelegate),
      Text("pushDidClick", M::pushDidClickDelegate),
      Text("pushReceiveMessage", M::pushReceiveMessageDelegate),
      Text("getUserRegionSuccess", M::getUserRegionSuccessDelegate),
      Text("bindMobileSuccess", M::bindMobileSuccessDelegate),
      {"UIListener", OnUIListener},

      // Failures.
      Failure("isShowAdFailed", M::isShowAdFailureDelegate),
      Failure("sdkLoginFailed", M::loginFailedDelegate),
      Failure("sdkRealNameStartOnFailedError", M::realNameUIFailedErrorDelegate),
      Failure("sdkLogoutFailed", M::logoutFailedDelegate),
      Failure("sdkLoginDeviceFailed", M::loginDeviceFailedDelegate),
      Failure("reLoginFlowFailed", M::reLoginFlowFailedDelegate),
      Failure("sdkLoginWeChatFailed", M::loginWeChatFailedDelegate),
      Failure("fetchMobileAuthCodeFailed", M::fetchMobileAuthCodeFailedDelegate),
      Failure("sdkLoginMobileFailed", M::loginMobileFailedDelegate),
      Failure("sdkLoginUIFailed", M::loginUIFailedDelegate),
      Failure("fetchEmailAuthCodeFailed", M::fetchEmailAuthCodeFailedDelegate),
      Failure("sdkLoginEmailFailed", M::loginEmailFailedDelegate),
      Failure("sdkLoginVisitorFailed", M::loginVisitorFailedDelegate),
      Failure("autoLoginTouristFailed", M::autoLoginTouristWithUIFailedDelegate),
      Failure("resetPasswordWithEmailFailed", M::resetPasswordWithEmailFailedDelegate),
      Failure("verifySessionTokenFailed", M::verifySessionTokenFailedDelegate),
      Failure("createInviteCodeFailed", M::createInviteCodeFailedDelegate),
      Failure("fetchInviteeListFailed", M::fetchInviteeListFailedDelegate),
      Failure("uploadInviteCodeFailed", M::uploadInviteCodeFailedDelegate),
      Failure("fetchIdCardInfoFailed", M::fetchIdCardInfoFailedDelegate),
      Failure("verifyIdCardFailed", M::verifyIdCardFailedDelegate),
      Failure("fetchPaidAmountFailed", M::fetchPaidAmountFailedDelegate),
      Failure("queryRealnameInfoFailed", M::queryRealnameInfoFailedDelegate),
      Failure("realnameAuthenticationFailed", M::realnameAuthenticationFailedDelegate),
      Failure("fetchPaidAmountMonthlyFailed", M::fetchPaidAmountMonthlyFailedDelegate),
      Failure("sdkLinkGameCenterSuccessFailed", M::linkWithGameCenterFailedDelegate),
      Failure("sdkLinkFacebookSuccessFailed", M::linkWithFacebookFailedDelegate),
      Failure("sdkLinkWeChatSuccessFailed", M::linkWithWeChatFailedDelegate),
      Failure("sdkLinkEmailSuccessFailed", M::linkWithEmailFailedDelegate),
      Failure("sdkLinkMobileFailed", M::linkWithMobileFailedDelegate),
      Failure("sdkLinkGoogleFailed", M::linkWithGoogleFailedDelegate),
      Failure("pushInitFailed", M::pushInitFailedDelegate),
      Failure("bindAccountsFailed", M::bindAccountsFailedDelegate),
      Failure("fetchRankingFailed", M::fetchRankingFailedDelegate),
      Failure("saveCloudCacheFailed", M::saveCloudCacheFailedDelegate),
      Failure("getCloudCacheFailed", M::getCloudCacheFailedDelegate),
      Failure("getRedeemFailed", M::getRedeemFailDelegate),
      Failure("appshareFailed", M::appshareFailureDelegate),
      Failure("fetchInviteBonusFailed", M::fetchInviteBonusListFailureDelegate),
      Failure("acceptInviteBonusFailed", M::acceptInviteBonusFailureDelegate),
      Failure("fetchIPv4InfoFailed", M::fetchIPv4InfoFailureDelegate),
      Failure("uploadCharacterInfoFailed", M::uploadCharacterInfoFailureDelegate),
      Failure("getCompleteSurveyListFailed", M::getSurveyCompleteListFailedDelegate, /*late=*/true),
      Failure("getUserRegionFailed", M::getUserRegionFailedDelegate, /*late=*/true),
      Failure("getSceneEntryInfoFailed", M::getSceneEntryInfoFailedDelegate, /*late=*/true),
      Failure("bindMobileFailed", M::bindMobileFailedDelegate, /*late=*/true),
      {"sdkInitFailed", OnSdkInitFailed},

      // Bare successes.
      Bare("sdkInitSuccess", M::initSuccessDelegate),
      Bare("fetchMobileAuthCodeSuccess", M::fetchMobileAuthCodeSuccessDelegate),
      Bare("fetchEmailAuthCodeSuccess", M::fetchEmailAuthCodeSuccessDelegate),
      Bare("verifySessionTokenSuccess", M::verifySessionTokenSuccessDelegate),
      Bare("sdkLinkGameCenterSuccess", M::linkWithGameCenterSuccessDelegate),
      Bare("sdkLinkFacebookSuccess", M::linkWithFacebookSuccessDelegate),
      Bare("sdkLinkWeChatSuccess", M::linkWithWeChatSuccessDelegate),
      Bare("sdkLinkEmailSuccess", M::linkWithEmailSuccessDelegate),
      Bare("sdkLinkMobileSuccess", M::linkWithMobileSuccessDelegate),
      Bare("sdkLinkGoogleSuccess", M::linkWithGoogleSuccessDelegate),

      // Notifications without a value.
      Notify("linkAccountViewSuccess", M::linkAccountViewSuccessDelegate),
      Notify("deleteAccountSuccess", M::deleteAccountSuccessDelegate),
      Notify("saveCloudCacheSuccess", M::saveCloudCacheSuccessDelegate),
      Notify("packageUpdateSuccess", M::packageUpdatedSuccessDelegate),
      Notify("requestPermissionFinish", M::finishRequestPermissionDelegate),
      Notify("requestPermissionCancel", M::cancelRequestPermissionDelegate),
      Notify("appsharedSuccess", M::appshareSuccessDelegate),
      Notify("acceptInviteBonusSuccess", M::acceptInviteBonusSuccessDelegate),
      Notify("uploadCharacterInfoSuccess", M::uploadCharacterInfoSuccessDelegate),
      Notify("questionnaireEnd", M::questionnaireEndDelegate),
      LoggedConfig("showLoggedConfigEntry", M::loggedConfigShowDelegate, true),
      LoggedConfig("hideLoggedConfigEntry", M::loggedConfigShowDelegate, false),

      // Record results.
      Record("switchAccountSuccess", M::switchAccountSuccessDelegate),
      Record("fetchIdCardInfoSuccess", M::fetchIdCardInfoSuccessDelegate),
      Record("queryRealnameInfoSuccess", M::queryRealnameInfoSuccessDelegate),
      Record("realnameAuthenticationSuccess", M::realnameAuthenticationSuccessDelegate),
      Record("fetchPaidAmountMonthlySuccess", M::fetchPaidAmountMonthlySuccessDelegate),
      Record("fetchRankingSuccess", M::fetchRankingSuccessDelegate),
      Record("getCloudCacheSuccess", M::getCloudCacheSuccessDelegate),
      Record("fetchIPv4InfoSuccess", M::fetchIPv4InfoSuccessDelegate),
      Record("questionnaireStart", M::questionnaireStartDelegate, /*late=*/true),

      // Login results: message, slot, first log prefix, count log prefix.
      Login("sdkLoginSuccess", M::loginSuccessDelegate, "sdkLogin:", "sdkLogin:"),
      Login("sdkLoginDeviceSuccess", M::loginDeviceSuccessDelegate, "sdkLoginDevice:", "sdkLogin:"),
      Login("reLoginFlowSuccess", M::reLoginFlowSuccessDelegate, "reLoginFlowSuccess:", "sdkLogin:"),
      Login("sdkLoginWeChatSuccess", M::loginWeChatSuccessDelegate, "sdkLoginWeChat:", "sdkLogin:"),
      Login("sdkLoginMobileSuccess", M::loginMobileSuccessDelegate, "sdkLoginMobile:", "sdkLogin:"),
      Login("sdkLoginUISuccess", M::loginUISuccessDelegate, "sdkLoginUISuccess:", "sdkLoginUI:"),
      Login("sdkLoginEmailSuccess", M::loginEmailSuccessDelegate, "sdkLoginEmail:", "sdkLogin:"),
      Login("sdkLoginVisitorSuccess", M::loginVisitorSuccessDelegate, "sdkLoginVisitor:", "sdkLogin:"),
      Login("autoLoginTouristSuccess", M::autoLoginTouristWithUISuccessDelegate, nullptr, nullptr),

      // Ad events.
      AdEvent("rewardedVideoDidAppear", M::rewardedVideoListener, &RV::onRewardedVideoStarted),
      AdEvent("rewardedVideoDidDisappear", M::rewardedVideoListener, &RV::onRewardedVideoClosed),
      AdEvent("rewardedVideoDidReceiveTap", M::rewardedVideoListener, &RV::onRewardedVideoClicked),
      AdEvent("rewardedVideoDidFinishPlay", M::rewardedVideoListener, &RV::onRewardedVideoCompleted),
      AdEventRaw<RV>("rewardedVideoDidFailToPlay", M::rewardedVideoListener,
                     [](RV& l, const std::string& p) { l.onRewardedVideoPlaybackError(p, 1, "error"); }),
      AdEvent("interstitialDidAppear", M::interstitialAdListener, &IA::onInterstitialShown),
      AdEvent("interstitialDidDisappear", M::interstitialAdListener, &IA::onInterstitialDismissed),
      AdEvent("interstitialDidReceiveTap", M::interstitialAdListener, &IA::onInterstitialClicked),
      AdEventRaw<NA>("onNativeAdDidShown", M::nativeAdListener, [](NA& l, const std::string& p) { l.onNativeAdDidShown(p); }),
      AdEventRaw<NA>("onNativeAdDismissed", M::nativeAdListener, [](NA& l, const std::string& p) { l.onNativeAdDismissed(p); }),
      AdEventRaw<NA>("onNativeAdClicked", M::nativeAdListener, [](NA& l, const std::string& p) { l.onNativeAdClicked(p); }),

      // Data feeds.
      FeedRoute("inGameOnlineParams", gIngameParams, AsString, nullptr),
      FeedRoute("advertisingInGameOnlineParams", gAdvertisingIngameParams, AsString, nullptr),
      FeedRoute("aFInstallConversionData", gAfData, AsTextForm, [](const std::string& p) { Log::Info(p); }),
      FeedRoute("aTTInstallConversionData", gAttData, AsGeneric, [](const std::string& p) { Log::Info(p); }),
      FeedRoute("unreadMessageUpdated", gUnreadMessageData, AsInt32,
                [](const std::string& p) {
                  Log::Info(p);
                  Log::Info("111" + p);
                }),

      // Structured results.
      {"fetchInviteeListSuccess", OnFetchInviteeListSuccess},
      {"fetchInviteBonusSuccess", OnFetchInviteBonusSuccess},
      {"getCompleteSurveyListSuccess", OnGetCompleteSurveyListSuccess},
      {"getSceneEntryInfoSuccess", OnGetSceneEntryInfoSuccess},
      {"callFunctionSuccess", OnCallFunctionSuccess},
      {"callFunctionFailed", OnCallFunctionFailed},

      {"sdkLog", OnSdkLog},
  };
}

const std::vector<Route>& Routes() {
  // Built on first use and constant afterwards. RoutesByName keeps pointers into this vector, so
  // it must never grow or be rebuilt.
  static const std::vector<Route> routes = BuildRoutes();
  return routes;
}

const std::unordered_map<std::string, const Route*>& RoutesByName() {
  static const auto byName = [] {
    std::unordered_map<std::string, const Route*> m;
    // emplace keeps the first entry for a name, so a second row with the same message would never
    // be reached through Dispatch.
    for (const auto& r : Routes()) m.emplace(r.message, &r);
    return m;
  }();
  return byName;
}

// Holds the one active receiver: set by Awake, and cleared by OnDestroy only when that same
// receiver goes away.
ferry::platform::Ref<NimboCallbackManager>& InstanceRef() {
  static ferry::platform::Ref<NimboCallbackManager> instance;
  return instance;
}

}  // namespace

NimboCallbackManager* NimboCallbackManager::Instance() { return InstanceRef().get(); }

// Like the four setters below, this may call the listener before returning if the feed already has
// data. Setting a new listener replaces the earlier one, since a feed has a single slot.
void NimboCallbackManager::setIngameParamsUpdatedListenerDelegate(const StringMapCallback& listener) {
  SetFeedListener(gIngameParams, listener, "set ingame params listener", "call as the ingameParams is not null ");
}
void NimboCallbackManager::setAdvertisingIngameParamsUpdatedListenerDelegate(const StringMapCallback& listener) {
  SetFeedListener(gAdvertisingIngameParams, listener, "set ad ingame params listener",
                  "call as the ad ingameParams is not null ");
}
void NimboCallbackManager::setAFDataUpdatedListenerDelegate(const StringMapCallback& listener) {
  SetFeedListener(gAfData, listener, "set af data listener", "call as the afData is not null ");
}
void NimboCallbackManager::setATTDataUpdatedListenerDelegate(const JsonMapCallback& listener) {
  SetFeedListener(gAttData, listener, "set att data listener", "call as the attData is not null ");
}
void NimboCallbackManager::setUnreadMessageUpdatedListenerDelegate(const IntMapCallback& listener) {
  SetFeedListener(gUnreadMessageData, listener, "set unread message updated listener",
                  "call as the unreadMessageData is not null ");
}

// Returns the live map the reply handlers use, not a copy. Removing an entry here makes its later
// reply go unanswered.
std::unordered_map<std::string, FunctionCallback>& NimboCallbackManager::functionCallbackMap() { return Calls(); }

// Registers the callbacks and returns the JSON request text for the caller to send; nothing is
// sent here. When nullopt is returned, the failure callback has already run, so the caller has
// nothing more to report.
std::optional<std::string> NimboCallbackManager::PrepareFunctionCall(const NString& actionName,
                                                                     const NString& actionParams,
                                                                     const StringCallback& successCallback,
                                                                     const ErrorCallback& failedCallback) {
  if (!actionName) {
    Invoke(failedCallback, ClientError("action name is empty"));
    return std::nullopt;
  }
  std::string callId = NewGuid();
  // Stored before the request text exists, so a reply arriving as soon as the request is sent
  // finds its entry.
  Calls()[callId] = FunctionCallback{successCallback, failedCallback};
  Json request = Json::object();
  request["callId"] = callId;
  request["actionName"] = *actionName;
  // Absent parameters leave the key out instead of sending null.
  if (actionParams) request["actionParams"] = *actionParams;
  return DumpJson(request);
}

// The return value says only whether the name has a row. A payload that was refused or a callback
// that threw still gives true, with the details in the log.
bool NimboCallbackManager::Dispatch(const std::string& message, const std::string& payload) {
  const auto& byName = RoutesByName();
  auto it = byName.find(message);
  if (it == byName.end()) return false;
  // Application callbacks run inside this block. Catching everything keeps their exceptions from
  // passing into the platform code that delivered the message.
  try {
    if (auto rejection = it->second->handle(payload))
      Log::Warning("[NimboSDK] " + message + " rejected: " + *rejection);
  } catch (const std::exception& e) {
    Log::Error("[NimboSDK] " + message + " callback failed: " + e.what());
  } catch (...) {
    Log::Error("[NimboSDK] " + message + " callback failed");
  }
  return true;
}

std::vector<std::string> NimboCallbackManager::MessageNames() {
  std::vector<std::string> names;
  for (const auto& r : Routes()) names.push_back(r.message);
  return names;
}

// Empties every place where callbacks or data are kept. The route table stays valid because its
// rows refer to the slots, not to their contents.
void NimboCallbackManager::ResetForTesting() {
// The included list expands to one assignment per slot, so a slot added to that list is reset here
// as well.
#define NIMBO_SLOT(Type, name) name = nullptr;
#include "ferry/sdk/bridge/nimbo_callback_slots.inc"
#undef NIMBO_SLOT
  // The feeds live outside the slot list, so each needs its own line; a new feed must be added
  // here, or its data would carry over between tests.
  gIngameParams.Clear();
  gAdvertisingIngameParams.Clear();
  gAfData.Clear();
  gAttData.Clear();
  gUnreadMessageData.Clear();
  Calls().clear();
}

// The first receiver to wake becomes the instance and registers the handlers. A later one marks
// itself as a duplicate and is destroyed without registering anything.
void NimboCallbackManager::Awake() {
  if (Instance() && Instance() != this) {
    // Remembered for OnDestroy, which uses it to decide whether the object may be removed as well.
    duplicate_ = true;
    ferry::platform::Destroy(this);  // the component; its object goes too if it carries nothing else
    return;
  }
  InstanceRef() = this;
  ferry::platform::DontDestroyOnLoad(gameObject());
  for (const auto& route : Routes()) {
    const std::string& name = route.message;
    // The lambda owns a copy of the name and calls the static Dispatch without capturing this, so
    // a registered handler does not depend on the component staying alive.
    RegisterMessageHandler(name, [name](const std::string& payload) { Dispatch(name, payload); });
  }
}

void NimboCallbackManager::OnDestroy() {
  // The comparison matters for duplicates: when one is destroyed, the active receiver must stay
  // registered as the instance.
  if (Instance() == this) InstanceRef() = nullptr;
  // Checked now, at the end of the frame, once whoever built the object has added all it carries.
  // An empty duplicate would be a second object under the receiver's name.
  auto* object = gameObject();
  // The object is removed only for a duplicate, and only if no components or children are left on
  // it. Anything else placed on the object therefore survives the duplicate's removal.
  if (duplicate_ && object && object->GetComponents().empty() && object->children().empty())
    ferry::platform::Destroy(object);
}

}  // namespace NimboNS
