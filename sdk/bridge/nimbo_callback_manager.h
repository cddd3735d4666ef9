#pragma once
// NimboCallbackManager: the receiver of the Java-side SDK's messages, on the object "NimboManager".
//
// Each message is (handler name, one string payload). The dispatcher's message table turns the
// payload into a typed value and hands it to the callback the bridge parked in a static slot. Slots
// hold one callback each; the bridge replaces them on each request and nothing here clears them, so
// a later message of the same name reaches the last callback stored. A payload that does not fit
// its message is rejected whole: one log line naming the message (never the payload, which may
// carry the session token), no callback, no state change. Failures are the exception: a failure
// whose error is empty or unreadable still reaches its callback, with a client error saying so,
// because the caller waits for that answer.
//
// The five data feeds keep their last non-empty map and replay it to a listener set later.
// Remote function calls are the exception to single slots: each call has its own entry by call id.
//
// Main thread only: the engine delivers messages from Java threads during the frame loop.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ferry/platform/component.h"
#include "ferry/sdk/bridge/nimbo_base.h"

namespace NimboNS {

class NimboCallbackManager : public ferry::platform::Component {
 public:
  // The live receiver, or null.
  static NimboCallbackManager* Instance();

  // The callback slots, one callback or listener each, listed by group in nimbo_callback_slots.inc.
#define NIMBO_SLOT(Type, name) static inline Type name;
#include "ferry/sdk/bridge/nimbo_callback_slots.inc"
#undef NIMBO_SLOT

  // ---- data feeds: each setter stores the listener and replays the stored map to it ----
  static void setIngameParamsUpdatedListenerDelegate(const StringMapCallback& listener);
  static void setAdvertisingIngameParamsUpdatedListenerDelegate(const StringMapCallback& listener);
  static void setAFDataUpdatedListenerDelegate(const StringMapCallback& listener);
  static void setATTDataUpdatedListenerDelegate(const JsonMapCallback& listener);
  static void setUnreadMessageUpdatedListenerDelegate(const IntMapCallback& listener);

  // ---- remote function calls ----
  // Outstanding calls by call id; an entry lives from its request to its first answer.
  static std::unordered_map<std::string, FunctionCallback>& functionCallbackMap();
  // The request text for the Java "callFunction": registers the callbacks under a fresh GUID and
  // returns {"callId":...,"actionName":...[,"actionParams":...]}. A missing action name answers
  // failedCallback at once (when set) and returns nullopt: nothing is to be sent.
  static std::optional<std::string> PrepareFunctionCall(const NString& actionName, const NString& actionParams,
                                                        const StringCallback& successCallback,
                                                        const ErrorCallback& failedCallback);

  // Delivers one message as the engine would to the receiver. False when no handler has that name.
  static bool Dispatch(const std::string& message, const std::string& payload);
  // Every handler name, in table order.
  static std::vector<std::string> MessageNames();

  // Tests: empties every slot, listener, stored feed and outstanding call.
  static void ResetForTesting();

  void Awake() override;
  void OnDestroy() override;

 private:
  bool duplicate_ = false;  // came after the live receiver and removes itself
};

}  // namespace NimboNS
