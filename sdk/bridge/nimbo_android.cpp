/*
 * Forwards SDK operations to static Java methods, driven by a table with one row per operation. An
 * operation names its row and supplies values and callbacks; Walk stores the callbacks in the
 * row's slots, finds the class, builds the arguments and makes the call, and small readers turn
 * the Java result into text, flags, numbers, records or maps. Two detached threads help: one looks
 * the classes up ahead of use, the other sends large custom events and those logged behind them.
 * Both must be idle before the shared bridge class is released at quit.
 */
#include "ferry/sdk/bridge/nimbo_android.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "ferry/platform/engine.h"
#include "ferry/platform/game_object.h"
#include "ferry/platform/log.h"
#include "ferry/sdk/bridge/nimbo_callback_manager.h"
#include "ferry/sdk/bridge/nimbo_sdk.h"

namespace NimboNS {

namespace jni = ferry::platform::jni;
namespace Log = ferry::platform::Log;

// Releases the bridge class when the app quits; it rides on the receiver object, which lives
// for the whole run.
class NimboAndroidQuitHandler : public ferry::platform::Component {
 public:
  void OnApplicationQuit() override { NimboAndroid::OnQuit(); }
};

namespace {

// The bridge class handle shared by the whole process. Hold SdkClassMutex while reading or
// changing it, because the main thread and the event sender's thread both get here through
// getAndroidSDKClass.
jni::JavaClass& SdkClass() {  // gSDKClass
  static jni::JavaClass* cls = new jni::JavaClass();  // never destroyed: released at quit, not at exit
  return *cls;
}
// The sender thread resolves the class too.
std::mutex& SdkClassMutex() {
  // Left undestroyed like the handle it guards: the sender's thread is detached and may still lock
  // it while statics are being destroyed at exit.
  static auto* m = new std::mutex();
  return *m;
}

// Custom events that carry a large payload (the whole server configuration) are turned into JSON
// and handed to Java by one sender thread, and every event after them follows the same way until
// it has caught up, so Java receives them in the order they were logged.
struct EventSender {
  std::mutex mutex;
  // Two conditions on one mutex: wake tells the sender thread that the queue has work, drained
  // tells those waiting in FlushEvents that pending has reached 0.
  std::condition_variable wake, drained;
  std::deque<std::function<void()>> queue;
  // The queue alone cannot show that the sender is idle: it is already empty while the last event
  // is on its way to Java. With two events waiting, pending is 2, stays 2 while the first is being
  // sent, then goes to 1 and to 0 after the second.
  size_t pending = 0;  // queued or being sent
  // Guarded by mutex and never set back, so one thread serves the whole run; it is started by the
  // first event that has to be queued.
  bool started = false;

  // The sender thread's endless loop. It unlocks around send() so that the main thread can queue
  // more events during a slow Java call. A queued function must not throw: an exception leaving
  // this loop would end the process, which is why SendCustomEvent catches everything inside the
  // function it queues.
  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return !queue.empty(); });
      auto send = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      send();
      send = nullptr;  // its copy of the event goes before the count says it is done
      lock.lock();
      if (--pending == 0) drained.notify_all();
    }
  }
};

EventSender& Sender() {
  static auto* sender = new EventSender();  // its thread runs until the process ends
  return *sender;
}

// Estimates how much text a value holds without writing it out: string values and object keys
// count their bytes, at any depth, while numbers, booleans, null and punctuation count nothing. A
// map {"a":"xyz","n":12345} gives 1 + 3 + 1 + 0 = 5, although its JSON text has 21 bytes. So the
// result is a cheap lower figure for choosing a path, not a length to reserve.
size_t TextBytes(const Json& value) {
  size_t n = 0;
  if (value.is_string()) {
    n = value.get_ref<const std::string&>().size();
  } else if (value.is_structured()) {
    for (auto it = value.begin(); it != value.end(); ++it) n += TextBytes(*it) + (value.is_object() ? it.key().size() : 0);
  }
  return n;
}

// An absent map and an empty one both count 0, which puts them below any positive size limit.
size_t TextBytes(const std::optional<JsonMap>& data) {
  size_t n = 0;
  if (data) {
    for (const auto& [key, value] : *data) n += key.size() + TextBytes(value);
  }
  return n;
}

// The preparation thread's state: at most one runs at a time.
struct Preparation {
  std::mutex mutex;
  std::condition_variable done;
  // Guarded by mutex. It is true from before the thread starts until its work has ended, whether
  // or not the lookups succeeded; done is notified after it turns false.
  bool running = false;
};

Preparation& JavaSidePreparation() {
  static auto* p = new Preparation();  // a running preparation may outlive static destruction
  return *p;
}

// Turns a failed step into an exception whose text starts with the operation's name. Being
// noreturn, it can stand as the last statement of functions that return a value, such as Expect
// and MakeArg.
[[noreturn]] void Fail(std::string_view operation, const std::string& why) {
  throw NimboBridgeError(std::string(operation) + ": " + why);
}

// The Java parameter type for an argument kind, used for the method signature. It must agree with
// what MakeArg builds for the same kind, since the method is looked up by this signature. The
// kinds without a case here (plain text, the constant strings and the JSON ones) are all Java
// Strings; a new kind that is not text needs its own case.
jni::JavaType ArgType(JavaArgKind kind) {
  switch (kind) {
    case JavaArgKind::Boolean: return jni::JavaType::Boolean();
    case JavaArgKind::Int: return jni::JavaType::Int();
    case JavaArgKind::Long: return jni::JavaType::Long();
    case JavaArgKind::Float: return jni::JavaType::Float();
    case JavaArgKind::HashMap: return jni::JavaType::HashMap();
    case JavaArgKind::BeanArray: return jni::JavaType::ObjectArray(kPermissionBeanClassName);
    default: return jni::JavaType::String();
  }
}

// The return type for the signature. A result kind without a case is taken to be a Java String,
// which Text then reads.
jni::JavaType ResultType(JavaResultKind kind) {
  switch (kind) {
    case JavaResultKind::boolean: return jni::JavaType::Boolean();
    case JavaResultKind::long_: return jni::JavaType::Long();
    case JavaResultKind::none: return jni::JavaType::Void();
    default: return jni::JavaType::String();
  }
}

// The preparation's work; see the header. Every lookup that fails is left to the caller's path.
void PrepareClasses() {
  // The same order as in getAndroidSDKClass, the fallback name tried when the first is absent, so
  // that the class warmed up here is the one later calls use.
  auto bridge = jni::JavaClass::Find(kBridgeClassName);
  if (!bridge) bridge = jni::JavaClass::Find(kBridgeFallbackClassName);
  auto ui = jni::JavaClass::Find(kUIClassName);
  // A static method lookup initialises its class.
  for (const auto& row : NimboAndroid::MethodTable()) {
    // Rows of the other labels give no class and are skipped; their classes are just looked up by
    // name in the loop below, without resolving methods.
    const auto* cls = row.cls == JavaClassLabel::bridge ? &bridge : row.cls == JavaClassLabel::UI ? &ui : nullptr;
    // The method id is dropped: the lookup is made for its effect on the Java side, and with the
    // same signature that Walk will ask for later.
    if (cls && cls->ok()) (void)(*cls)->MethodId(row.javaMethod, NimboAndroid::JavaSignature(row), true);
  }
  for (std::string_view name : {kLifeCycleClassName, kAdsClassName, kPushClassName, kPermissionBeanClassName}) {
    (void)jni::JavaClass::Find(name);
  }
  if (auto engine = jni::JavaClass::Find(jni::kMessageClass)) (void)engine->CallStatic<void>("prepare");
}

// Tells whether a kind uses up one of the caller's values. The two constant strings do not: a row
// with kinds String, NullString, Int takes two values, the first for the String and the second for
// the Int. Walk and MakeArg both depend on this answer.
bool TakesValue(JavaArgKind kind) { return kind != JavaArgKind::NullString && kind != JavaArgKind::EmptyString; }

// Reads the value as exactly T, without conversion: an int32_t given where the row says Long fails
// here rather than being widened. The reference points into the caller's value, so it is good for
// as long as that value lives.
template <class T>
const T& Expect(std::string_view operation, const NimboJavaInput& value) {
  if (const T* v = std::get_if<T>(&value)) return *v;
  Fail(operation, "an argument of another kind than the method map says");
}

// Counts what a serializer writes, so that the text can be given its exact room first.
class CountingOutput : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  void write_character(char) override { ++count; }
  // Adds up the bytes without keeping them, so the measuring pass costs no memory for the text.
  void write_characters(const char*, std::size_t length) override { count += length; }
  std::size_t count = 0;
};

// Writes one object: put supplies braces, commas and colons, the serializer supplies keys and
// values, and both must lead to the same output or the pieces would not join up. Keys go through
// the serializer as strings so that they are quoted and escaped. The map {"a":1,"b":"x"} comes out
// as 15 bytes, without spaces.
template <class Write>
void WriteObject(const JsonMap& map, nlohmann::detail::serializer<Json>& writer, Write&& put) {
  bool first = true;
  put('{');
  for (const auto& [key, value] : map) {
    if (!std::exchange(first, false)) put(',');
    writer.dump(Json(key), false, false, 0);
    put(':');
    writer.dump(value, false, false, 0);
  }
  put('}');
}

// DumpJson(Json(map)), written straight into a text of its exact length: the map can hold the
// whole server configuration, and a Json made of it, or a string that grows, would be a copy.
std::string Compact(const JsonMap& map) {
  // The first pass counts, the second writes. Both run the same WriteObject over the same map,
  // which is what makes the count exact.
  auto counter = std::make_shared<CountingOutput>();
  {
    // Both passes need the same error handler: replace turns an invalid UTF-8 byte into the
    // three-byte replacement character instead of throwing, and a different choice in one pass
    // would make the reserved length wrong.
    nlohmann::detail::serializer<Json> measure(counter, ' ', Json::error_handler_t::replace);
    WriteObject(map, measure, [&](char) { ++counter->count; });
  }
  std::string out;
  // Reserved once, so the text does not move while it grows. An empty map needs 2 bytes, for {}.
  out.reserve(counter->count);
  nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                            Json::error_handler_t::replace);
  WriteObject(map, writer, [&](char c) { out += c; });
  return out;
}

// Unwraps a Java object or throws under the operation's name, so callers need not test the result
// themselves.
jni::JavaObject Checked(std::string_view operation, jni::JavaResult<jni::JavaObject> r) {
  if (!r) Fail(operation, r.error().ToString());
  return std::move(r).value();
}

jni::JavaObject BeanArray(std::string_view operation, const std::vector<NimboPermissionsInfo>& items) {
  // The bean class is opened for this call only; the array is made by java.lang.reflect.Array.
  auto array = jni::JavaClass::Find("java.lang.reflect.Array");
  auto bean = jni::JavaClass::Find(kPermissionBeanClassName);
  if (!array) Fail(operation, array.error().ToString());
  if (!bean) Fail(operation, bean.error().ToString());
  // newInstance takes the element class and the length, so the array has the bean type that
  // ArgType puts into the signature; a plain Object array would not fit that parameter. An empty
  // list gives an array of length 0.
  auto made = array->CallStatic("newInstance", "(Ljava/lang/Class;I)Ljava/lang/Object;",
                                {jni::JavaArg(*bean), static_cast<int32_t>(items.size())});
  if (!made) Fail(operation, made.error().ToString());
  jni::JavaObject result = std::get<jni::JavaObject>(made->v);
  for (size_t i = 0; i < items.size(); ++i) {
    // The constructor takes two strings in this order, title first and permission name second.
    // Both have the same type, so swapping them would go unnoticed by the signature.
    auto b = Checked(operation, bean->NewObject({items[i].purposeTitle, items[i].permissionName}));
    auto set = array->CallStatic("set", "(Ljava/lang/Object;ILjava/lang/Object;)V",
                                 {jni::JavaArg(result), static_cast<int32_t>(i), jni::JavaArg(b)});
    if (!set) Fail(operation, set.error().ToString());
  }
  return result;
}

// The Java argument for one kind, taking the caller's value where the kind needs one.
jni::JavaArg MakeArg(std::string_view operation, JavaArgKind kind, const NimboJavaInput* value) {
  using K = JavaArgKind;
  // For each kind that TakesValue accepts, value must not be null, because those cases dereference
  // it unchecked. A new constant kind therefore has to be added to TakesValue as well, or Walk
  // would use up one of the caller's values for it.
  switch (kind) {
    case K::NullString: return jni::JavaArg(std::nullopt);
    case K::EmptyString: return jni::JavaArg(std::string());
    case K::String: return jni::JavaArg(Expect<NString>(operation, *value));
    case K::Boolean: return jni::JavaArg(Expect<bool>(operation, *value));
    case K::Int: return jni::JavaArg(Expect<int32_t>(operation, *value));
    case K::Long: return jni::JavaArg(Expect<int64_t>(operation, *value));
    case K::Float: return jni::JavaArg(Expect<float>(operation, *value));
    case K::HashMap: {
      const auto& map = Expect<std::optional<StringMap>>(operation, *value);
      // An absent map reaches Java as an empty HashMap, not as null.
      return jni::JavaArg(NimboAndroid::CreateJavaMapFromDictainary(map.value_or(StringMap{}))).As(ArgType(kind));
    }
    case K::JsonText: {
      // The payload may come already written as JSON text; it is then passed on as it is, without
      // parsing or measuring. Absent text becomes an empty string.
      if (const auto* written = std::get_if<JsonMapText>(value))
        return written->text ? jni::JavaArg(written->text) : jni::JavaArg(std::string());
      const auto& map = Expect<std::optional<JsonMap>>(operation, *value);
      // The three JSON kinds differ in what stands for nothing. Here an absent map and an empty
      // one both give an empty string. JsonOrNull gives a Java null for an absent map, JsonValue
      // the four letters null, and both of them write an empty map as {}.
      return jni::JavaArg(map ? NimboAndroid::serializeDictionaryToJsonString(*map) : std::string());
    }
    case K::JsonOrNull: {
      const auto& map = Expect<std::optional<JsonMap>>(operation, *value);
      return map ? jni::JavaArg(Compact(*map)) : jni::JavaArg(std::nullopt);
    }
    case K::JsonValue: {
      const auto& map = Expect<std::optional<JsonMap>>(operation, *value);
      return jni::JavaArg(map ? Compact(*map) : std::string("null"));
    }
    case K::RecordJson: return jni::JavaArg(ferry::platform::DumpJson(Expect<NimboRecordJson>(operation, *value).value));
    case K::BeanArray: {
      const auto& items = Expect<std::optional<std::vector<NimboPermissionsInfo>>>(operation, *value);
      if (!items) Fail(operation, "no permission list");
      return jni::JavaArg(BeanArray(operation, *items)).As(ArgType(kind));
    }
  }
  Fail(operation, "unknown argument kind");
}

}  // namespace

// ---- set-up, classes ----

NimboAndroid::NimboAndroid() {
  // A function-local static, so the set-up runs with the first object of this class and not again;
  // if it throws, the next construction tries it anew. AttachQuitHandler looks for the manager's
  // object, so it has to follow InitCallbackManager.
  static const bool once = [] {
    Log::Info("static NimboAndroid");
    InitCallbackManager();
    Log::Info("static NimboAndroid success");
    AttachQuitHandler();
    return true;
  }();
  (void)once;
}

void NimboAndroid::Install() {
  NimboSdk::SetFactory([]() -> std::unique_ptr<NimboBase> {
    if (!jni::Jvm::Available()) return nullptr;  // the holder falls back to its default
    return std::make_unique<NimboAndroid>();
  });
  // Started before the probe is set. JavaSidePrepared answers true while nothing is running, so a
  // probe called in between, with the order reversed, would report readiness before the
  // preparation had begun.
  PrepareJavaSide();
  NimboSdk::SetReadinessProbe(&NimboAndroid::JavaSidePrepared);
}

void NimboAndroid::PrepareJavaSide() {
  // Without a Java VM nothing starts and running stays false, so the probe answers true and
  // WaitForJavaSide returns at once.
  if (!jni::Jvm::Available()) return;
  Preparation& p = JavaSidePreparation();
  {
    std::lock_guard lock(p.mutex);
    // A call during a preparation adds nothing; a call after one has ended starts another.
    if (p.running) return;
    // Set here and not in the thread, so that a WaitForJavaSide right after this call waits even
    // if the thread has not been scheduled yet.
    p.running = true;
  }
  // Detached, and holding a reference to state that is never destroyed, so it may safely run on
  // past its caller and into process exit.
  std::thread([&p] {
    try {
      // Whatever is thrown is swallowed here. Leaving the thread it would end the process, and
      // skipping the code below would leave running true and the waiters blocked.
      PrepareClasses();
    } catch (...) {  // nothing here reports: the calls that need the classes do
    }
    {
      std::lock_guard lock(p.mutex);
      p.running = false;
    }
    p.done.notify_all();
  }).detach();
}

// Does not block, so it can be polled. True also when no preparation was ever started.
bool NimboAndroid::JavaSidePrepared() {
  Preparation& p = JavaSidePreparation();
  std::lock_guard lock(p.mutex);
  return !p.running;
}

void NimboAndroid::WaitForJavaSide() {
  Preparation& p = JavaSidePreparation();
  std::unique_lock lock(p.mutex);
  p.done.wait(lock, [&] { return !p.running; });
}

// Needs a class path; without one it returns false and installs nothing. A VM that is already
// running is used as it is, and the settings then have no further effect. After a false the
// factory has not been set by this call, so the SDK holder is left as it was.
bool NimboAndroid::StartOnDesktop(const jni::JvmSettings& settings) {
  if (settings.classPath.empty()) return false;
  if (!jni::Jvm::Available()) {
    if (auto r = jni::Jvm::Create(settings); !r) {
      Log::Error("[NimboSDK] the Java VM did not start: " + r.error().ToString());
      return false;
    }
  }
  Install();
  return true;
}

void NimboAndroid::AttachQuitHandler() {
  // On the live receiver's object, which survives scene changes; any other object of that name may not.
  auto* manager = NimboCallbackManager::Instance();
  auto* receiver = manager ? manager->gameObject() : nullptr;
  // The check for an existing component keeps a second handler from being added. With no manager
  // or no object nothing is attached.
  if (receiver && !receiver->GetComponent<NimboAndroidQuitHandler>()) receiver->AddComponent<NimboAndroidQuitHandler>();
}

void NimboAndroid::OnQuit() {
  // The order matters. The preparation ends first, then the queued events go out, and the class
  // mutex is taken last: a queued event's call may need that mutex in getAndroidSDKClass, so
  // flushing while holding it could wait for ever.
  WaitForJavaSide();
  FlushEvents();
  std::lock_guard lock(SdkClassMutex());
  if (!SdkClass().IsNull()) SdkClass().Reset();
}

void NimboAndroid::ReleaseBridgeClassForTesting() {
  // The same order as in OnQuit, for the same reason: flush first, lock after.
  WaitForJavaSide();
  FlushEvents();
  std::lock_guard lock(SdkClassMutex());
  SdkClass().Reset();
}

// Waits for the queued custom events, so destruction can block for as long as Java takes to accept
// them.
NimboAndroid::~NimboAndroid() { FlushEvents(); }

// Blocks until the sender has sent everything, including the event it is busy with. It must not be
// called from inside a queued event's own call: that event is still counted in pending, so the
// wait would never end.
void NimboAndroid::FlushEvents() {
  EventSender& s = Sender();
  std::unique_lock lock(s.mutex);
  s.drained.wait(lock, [&] { return s.pending == 0; });
}

jni::JavaClass NimboAndroid::getAndroidSDKClass() {
  // Held through both lookups, so that two threads asking at once do not both fill the handle. The
  // return value is copied under the lock too, which gives the caller a handle of its own instead
  // of a reference to the shared one.
  std::lock_guard lock(SdkClassMutex());
  jni::JavaClass& cls = SdkClass();
  // A found class is kept for later calls. A failure is not remembered: when both names are
  // missing the handle stays null, the caller must test it, and the next call looks again.
  if (!cls.IsNull()) return cls;
  if (auto c = jni::JavaClass::Find(kBridgeClassName)) {
    cls = std::move(c).value();
  } else {
    Log::Info("not exist " + std::string(kBridgeClassName) + " class");
  }
  if (cls.IsNull()) {
    if (auto c = jni::JavaClass::Find(kBridgeFallbackClassName)) {
      cls = std::move(c).value();
    } else {
      Log::Info("not exist " + std::string(kBridgeFallbackClassName) + " class");
    }
  }
  return cls;
}

std::string_view NimboAndroid::ClassName(JavaClassLabel label) {
  switch (label) {
    case JavaClassLabel::bridge: return kBridgeClassName;
    case JavaClassLabel::UI: return kUIClassName;
    case JavaClassLabel::lifeCycle: return kLifeCycleClassName;
    case JavaClassLabel::ads: return kAdsClassName;
    case JavaClassLabel::push: return kPushClassName;
    // Such rows have no Java class. Walk returns before it asks for their name, so the empty view
    // does not get looked up.
    case JavaClassLabel::noCall: return {};
  }
  return {};
}

// Builds the JNI signature from the row alone, so the table is the one place that states a
// method's shape. Kinds String and Int with result none give (Ljava/lang/String;I)V. A constant
// string has no caller's value but still counts as a parameter.
std::string NimboAndroid::JavaSignature(const NimboJavaCall& row) {
  std::vector<jni::JavaType> types;
  for (JavaArgKind kind : row.args) types.push_back(ArgType(kind));
  return jni::MakeSignature(ResultType(row.result), types);
}

// Finds a row by its operation name, or gives null. The index is built on first use and holds
// views and pointers into the method table, so the table must stay in place for the whole run. If
// two rows had the same name, emplace would keep the first.
const NimboJavaCall* NimboAndroid::FindCall(std::string_view operation) {
  static const auto* index = [] {
    auto* m = new std::unordered_map<std::string_view, const NimboJavaCall*>();
    for (const auto& row : MethodTable()) m->emplace(row.operation, &row);
    return m;
  }();
  auto it = index->find(operation);
  return it == index->end() ? nullptr : it->second;
}

// ---- conversions ----

jni::JavaObject NimboAndroid::CreateJavaMapFromDictainary(const StringMap& parameters) {
  std::vector<std::pair<std::string, std::string>> entries(parameters.begin(), parameters.end());
  // A failed conversion throws under this function's name, not the name of the operation that
  // wanted the map.
  return Checked("CreateJavaMapFromDictainary", jni::ToJavaHashMap(entries));
}

jni::JavaObject NimboAndroid::CreateJavaMapFromDictainary1(const JsonMap& parameters) {
  return Checked("CreateJavaMapFromDictainary1", jni::ToJavaHashMap(Json(parameters)));
}

jni::JavaObject NimboAndroid::CreateJavaMapFromDictainary2(const IntStringMap& parameters) {
  // Copied into an ordered map, so the entries are handed over by ascending key whatever order the
  // source keeps.
  std::map<int32_t, std::string> entries(parameters.begin(), parameters.end());
  return Checked("CreateJavaMapFromDictainary2", jni::ToJavaHashMap(entries));
}

std::string NimboAndroid::serializeDictionaryToJsonString(const JsonMap& dict) {
  // An empty map gives an empty string here, where Compact would give {}. The JsonText kind relies
  // on this.
  return dict.empty() ? std::string() : Compact(dict);
}

// ---- the walk of one row ----

jni::JavaValue NimboAndroid::Walk(std::string_view operation, const std::vector<NimboJavaInput>& values,
                                  const std::vector<Parked>& callbacks) {
  // Carries out one row: check and store the callbacks, find the class, build the arguments, call.
  // Each step that fails throws with the operation's name. It keeps no state of its own between
  // calls, and the sender thread comes through here as well as the main thread.
  const NimboJavaCall* row = FindCall(operation);
  if (!row) Fail(operation, "not in the method map");
  // Slots first: an answer sent during the call already finds the new callbacks.
  if (callbacks.size() != row->slots.size()) Fail(operation, "callbacks do not match the slots");
  // All types are compared before any callback is stored, so a mismatch in the second one leaves
  // the first slot as it was. Callbacks match slots by position.
  for (size_t i = 0; i < callbacks.size(); ++i) {
    if (*callbacks[i].type != *row->slots[i].type) Fail(operation, std::string(row->slots[i].name) + " takes another callback");
  }
  for (size_t i = 0; i < callbacks.size(); ++i) row->slots[i].store(callbacks[i].callback);
  // A row without a Java method ends here: its callbacks are stored, and its values are neither
  // counted nor converted.
  if (row->cls == JavaClassLabel::noCall) return {};

  jni::JavaClass cls;
  if (row->cls == JavaClassLabel::bridge) {
    cls = getAndroidSDKClass();
    if (cls.IsNull()) Fail(operation, "no object: neither bridge class exists");
  } else {
    auto c = jni::JavaClass::Find(ClassName(row->cls));
    if (!c) Fail(operation, c.error().ToString());
    cls = std::move(c).value();  // this call's handle, released when it returns
  }

  std::vector<jni::JavaArg> args;
  // Counts the values used so far and runs apart from the row's kinds, because constant kinds use
  // none. For kinds EmptyString, String, Int and values {"x", 5}, it goes 0, 1, 2.
  size_t next = 0;
  for (JavaArgKind kind : row->args) {
    const NimboJavaInput* value = nullptr;
    if (TakesValue(kind)) {
      if (next >= values.size()) Fail(operation, "too few values for the method map");
      value = &values[next++];
    }
    args.push_back(MakeArg(operation, kind, value));
  }
  // Left-over values mean that the operation and its row disagree, so the call is refused instead
  // of dropping them.
  if (next != values.size()) Fail(operation, "too many values for the method map");

  // The signature and the argument list come from the same row, in the same order, so they always
  // have the same length.
  auto r = cls.CallStatic(row->javaMethod, JavaSignature(*row), args);
  if (!r) Fail(operation, r.error().ToString());
  return std::move(r).value();
}

// A null Java string comes back as an absent value, which is different from an empty string; a row
// whose result is no text is an error.
NString NimboAndroid::Text(std::string_view operation, const std::vector<NimboJavaInput>& values) {
  auto v = Run(operation, values);
  auto* s = std::get_if<std::optional<std::string>>(&v.v);
  if (!s) Fail(operation, "the method map gives no text result");
  return *s;
}

bool NimboAndroid::Flag(std::string_view operation, const std::vector<NimboJavaInput>& values) {
  auto v = Run(operation, values);
  // The stored type has to be bool exactly; a row that declares another result kind makes this
  // throw instead of being read as false.
  auto* b = std::get_if<bool>(&v.v);
  if (!b) Fail(operation, "the method map gives no boolean result");
  return *b;
}

// Takes no values, so it suits rows whose arguments are all constants or that have none.
int64_t NimboAndroid::Number(std::string_view operation) {
  auto v = Run(operation, {});
  auto* n = std::get_if<int64_t>(&v.v);
  if (!n) Fail(operation, "the method map gives no long result");
  return *n;
}

// Reads a result that is one record written as text, and keeps three cases apart: a null string
// gives whenNull, an empty string gives no record, and anything else must parse or the call
// throws.
template <class Record>
std::optional<Record> NimboAndroid::ReadRecord(std::string_view operation, std::optional<Record> whenNull) {
  NString text = Text(operation);
  if (!text) return whenNull;
  if (text->empty()) return std::nullopt;
  Record record;
  // The text may carry the session token: the error names the operation, never the text.
  if (auto why = ReadSdkText(*text, record)) Fail(operation, "the result " + *why);
  return record;
}

// Reads a result that is a JSON object. A null string gives an empty map and text that does not
// parse gives no map, so callers can tell the two apart; valid JSON of another kind, such as [1],
// throws.
std::optional<JsonMap> NimboAndroid::ReadMap(std::string_view operation) {
  NString text = Text(operation);
  if (!text) return JsonMap{};
  auto j = ferry::platform::ParseJson(*text);
  if (!j) return std::nullopt;
  if (!j->is_object()) Fail(operation, "invalid cast: the result is not a JSON object");
  return *j->get_ptr<const Json::object_t*>();
}

// ---- the operations, in the bridge's order ----

void NimboAndroid::jumpSocialApp(const NString& jumpType) { Run("jumpSocialApp", {jumpType}); }
NString NimboAndroid::getGroupQRCode() { return Text("getGroupQRCode"); }
void NimboAndroid::isShowAd(const NString& cpScene, const StringCallback& success, const ErrorCallback& failure) {
  Run("isShowAd", {cpScene}, success, failure);
}
NString NimboAndroid::getDeviceInfo() { return Text("getDeviceInfo"); }
int64_t NimboAndroid::getOnlineTime() { return Number("getOnlineTime"); }
void NimboAndroid::setUIListener(const StringCallback& callbackType) { Run("setUIListener", {}, callbackType); }
// The name passed is the row's key and not the Java method's name. Where an operation has
// overloads the key carries brackets or parameter names to tell them apart, and it must match the
// table letter for letter.
void NimboAndroid::showGuidPageView() { Run("showGuidPageView()", {}); }
void NimboAndroid::showRealNameView() { Run("showRealNameView()", {}); }
void NimboAndroid::showLoginView() { Run("showLoginView", {}); }
void NimboAndroid::showAccountCenter() { Run("showAccountCenter()", {}); }
void NimboAndroid::loginPopView() { Run("loginPopView", {}); }
void NimboAndroid::showLoggedConfigView() { Run("showLoggedConfigView", {}); }
void NimboAndroid::init(const RecordCallback<InitSuccessResult>& success, const ErrorCallback& failed) {
  Log::Info("static NimboAndroid init");
  Log::Info("static NimboAndroid _init -1");
  Log::Info("static NimboAndroid _init -2");
  Run("init(success, failed)", {}, success, failed);
  Log::Info("static NimboAndroid _init -3");
}
void NimboAndroid::init(const NString& gameContentVersion, const RecordCallback<InitSuccessResult>& success,
                        const ErrorCallback& failed) {
  Log::Info("static NimboAndroid init with gameContentVersion");
  Log::Info("static NimboAndroid _init -1");
  Log::Info("static NimboAndroid _init -2");
  Run("init(gameContentVersion, success, failed)", {gameContentVersion}, success, failed);
  Log::Info("static NimboAndroid _init -3");
}
// The unnamed callbacks are not forwarded, so this call stores nothing in any slot. Walk demands
// as many callbacks as the row has slots, so passing them on would take a change to the row too.
void NimboAndroid::showRealNameView(const StringCallback&, const StringCallback&) {
  Run("showRealNameView(success, failed)", {});
}
void NimboAndroid::callRealNameUI(bool, const StringCallback&, const StringCallback&, const ErrorCallback&) {
  Run("callRealNameUI", {});
}
void NimboAndroid::realNameRecharge(int32_t, const StringCallback&, const StringCallback&, const ErrorCallback&) {
  Run("realNameRecharge", {});
}
void NimboAndroid::login(const LoginCallback& success, const ErrorCallback& failed) { Run("login", {}, success, failed); }
void NimboAndroid::logout(const StringCallback& success, const ErrorCallback& failed) { Run("logout", {}, success, failed); }
void NimboAndroid::loginWithDevice(const LoginCallback& success, const ErrorCallback& failed) {
  Run("loginWithDevice", {}, success, failed);
}
void NimboAndroid::loginWithWeChat(const LoginCallback& success, const ErrorCallback& failed) {
  Run("loginWithWeChat", {}, success, failed);
}
void NimboAndroid::loginWithVisitor(const LoginCallback& success, const ErrorCallback& failed) {
  Run("loginWithVisitor", {}, success, failed);
}
void NimboAndroid::fetchMobileAuthCode(const NString& phoneNumber, const RecordCallback<FetchSuccessResult>& success,
                                       const ErrorCallback& failed) {
  Run("fetchMobileAuthCode", {phoneNumber}, success, failed);
}
void NimboAndroid::loginWithMobile(const NString& phoneNumber, const NString& code, bool isOneKeyLogin,
                                   const LoginCallback& success, const ErrorCallback& failed) {
  // Values go in the order of the row's kinds. A bool in the place of a text is refused, but two
  // texts in the wrong order are not, because they have the same type.
  Run("loginWithMobile", {phoneNumber, code, isOneKeyLogin}, success, failed);
}
void NimboAndroid::fetchEmailAuthCode(const NString& email, const RecordCallback<FetchSuccessResult>& success,
                                      const ErrorCallback& failed) {
  Run("fetchEmailAuthCode", {email}, success, failed);
}
void NimboAndroid::loginWithEmail(const NString& email, const NString& password, const NString& code,
                                  const LoginCallback& success, const ErrorCallback& failed) {
  Run("loginWithEmail", {email, password, code}, success, failed);
}
void NimboAndroid::resetPasswordWithEmail(const NString& email, const NString& password, const NString& code,
                                          const StringCallback& success, const ErrorCallback& failed) {
  Run("resetPasswordWithEmail", {email, password, code}, success, failed);
}
void NimboAndroid::autoLoginTouristWithUI(const LoginCallback&, const ErrorCallback&) { Run("autoLoginTouristWithUI", {}); }
std::optional<NimboSdkAccessToken> NimboAndroid::currentAccessToken() {
  return ReadRecord<NimboSdkAccessToken>("currentAccessToken");
}
void NimboAndroid::verifySessionToken(const NString& token, const RecordCallback<VerifySuccessResult>& success,
                                      const ErrorCallback& failed) {
  Run("verifySessionToken", {token}, success, failed);
}
void NimboAndroid::reLoginFlow(const LoginCallback& success, const ErrorCallback& failed) {
  Run("reLoginFlow", {}, success, failed);
}
void NimboAndroid::createInviteCode(const StringCallback& success, const ErrorCallback& failed) {
  Run("createInviteCode", {}, success, failed);
}
void NimboAndroid::fetchInviteeList(const InviteeListCallback& success, const ErrorCallback& failed) {
  Run("fetchInviteeList", {}, success, failed);
}
void NimboAndroid::uploadInviteCode(const NString& code, const StringCallback& success, const ErrorCallback& failed) {
  Run("uploadInviteCode", {code}, success, failed);
}
void NimboAndroid::openPrevention() { Run("openPrevention", {}); }
int64_t NimboAndroid::getTotalOnlineTime() { return Number("getTotalOnlineTime"); }
void NimboAndroid::fetchIdCardInfo(const RecordCallback<NimboSDKIdCardInfo>& success, const ErrorCallback& failed) {
  Run("fetchIdCardInfo", {}, success, failed);
}
void NimboAndroid::verifyIdCard(const NString& realName, const NString& cardNumber, const StringCallback& success,
                                const ErrorCallback& failed) {
  Run("verifyIdCard", {realName, cardNumber}, success, failed);
}
void NimboAndroid::fetchPaidAmount(const StringCallback& success, const ErrorCallback& failed) {
  Run("fetchPaidAmount", {}, success, failed);
}
void NimboAndroid::openRealnamePrevention() { Run("openRealnamePrevention", {}); }
int64_t NimboAndroid::getPreventionTotalOnlineTime() { return Number("getPreventionTotalOnlineTime"); }
std::optional<NimboSDKRealnameHeartBeat> NimboAndroid::getRealnameHeartBeat() {
  return ReadRecord<NimboSDKRealnameHeartBeat>("getRealnameHeartBeat");
}
void NimboAndroid::queryRealnameInfo(const RecordCallback<NimboSDKRealnameInfo>& success, const ErrorCallback& failed) {
  Run("queryRealnameInfo", {}, success, failed);
}
void NimboAndroid::realnameAuthentication(const NString& realname, const NString& cardNumber,
                                          const RecordCallback<NimboSDKRealnameInfo>& success,
                                          const ErrorCallback& failed) {
  Run("realnameAuthentication", {realname, cardNumber}, success, failed);
}
void NimboAndroid::fetchPaidAmountMonthly(int32_t amount, const RecordCallback<NimboSDKRealnamePaidAmountInfo>& success,
                                          const ErrorCallback& failed) {
  Run("fetchPaidAmountMonthly", {amount}, success, failed);
}
void NimboAndroid::linkWithGameCenter(const RecordCallback<NimboSDKLinkWithGameCenterResult>& success,
                                      const ErrorCallback& failed) {
  Run("linkWithGameCenter", {}, success, failed);
}
void NimboAndroid::linkWithGoogle(const RecordCallback<NimboSDKLinkWithGoogleResult>& success,
                                  const ErrorCallback& failed) {
  Run("linkWithGoogle", {}, success, failed);
}
void NimboAndroid::linkWithFacebook(const RecordCallback<NimboSDKLinkWithFacebookResult>& success,
                                    const ErrorCallback& failed) {
  Run("linkWithFacebook", {}, success, failed);
}
void NimboAndroid::linkWithWeChat(const RecordCallback<NimboSDKLinkWithWeChatResult>& success,
                                  const ErrorCallback& failed) {
  Run("linkWithWeChat", {}, success, failed);
}
void NimboAndroid::linkWithEmail(const NString& email, const NString& password, const NString& code,
                                 const RecordCallback<NimboSDKLinkWithEmailResult>& success,
                                 const ErrorCallback& failed) {
  Run("linkWithEmail", {email, password, code}, success, failed);
}
void NimboAndroid::linkWithMobile(const NString& phoneNumber, const NString& code,
                                  const RecordCallback<NimboSDKLinkWithMobileResult>& success,
                                  const ErrorCallback& failed) {
  Run("linkWithMobile", {phoneNumber, code}, success, failed);
}
bool NimboAndroid::hasSmartAd(const NString& gameEntry) { return Flag("hasSmartAd", {gameEntry}); }
void NimboAndroid::showSmartAd(const NString& gameEntry) { Run("showSmartAd", {gameEntry}); }
// The listener is one object for all its events and is stored through a slot in the same way as a
// callback, so its type has to be the one the slot expects.
void NimboAndroid::setRewardedVideoListener(std::shared_ptr<NimboRewardedVideoListener> listener) {
  Run("setRewardedVideoListener", {}, listener);
}
bool NimboAndroid::hasRewardedVideo(const NString& gameEntry) { return Flag("hasRewardedVideo", {gameEntry}); }
void NimboAndroid::showRewardVideoAd(const NString& gameEntry) { Run("showRewardVideoAd", {gameEntry}); }
void NimboAndroid::setInterstitialAdListener(std::shared_ptr<NimboInterstitialAdListener> listener) {
  Run("setInterstitialAdListener", {}, listener);
}
bool NimboAndroid::hasInterstitial(const NString& gameEntry) { return Flag("hasInterstitial", {gameEntry}); }
void NimboAndroid::showInterstitialAd(const NString& gameEntry) { Run("showInterstitialAd", {gameEntry}); }
// Java receives the enumerator's number, so changing the values of the enum changes what Java is
// told.
void NimboAndroid::showBanner(BannerADPosition position) { Run("showBanner", {static_cast<int32_t>(position)}); }
void NimboAndroid::dismissBanner() { Run("dismissBanner", {}); }
void NimboAndroid::setNativeAdListener(std::shared_ptr<NimboNativeAdListener> listener) {
  Run("setNativeAdListener", {}, listener);
}
bool NimboAndroid::hasNativeAd(const NString& gameEntry) { return Flag("hasNativeAd", {gameEntry}); }
void NimboAndroid::showNativeAdFixed(const NString& gameEntry, SDKNavtiveAdPosition position, float spacing) {
  Run("showNativeAdFixed", {gameEntry, static_cast<int32_t>(position), spacing});
}
void NimboAndroid::closeNativeAd(const NString& gameEntry) { Run("closeNativeAd", {gameEntry}); }
void NimboAndroid::logPlayerInfo(const NString& characterName, const NString& characterID, int32_t characterLevel,
                                 const NString& serverName, const NString& serverID) {
  Run("logPlayerInfo (five arguments)", {characterName, characterID, characterLevel, serverName, serverID});
}
void NimboAndroid::logPlayerInfo(const NString& characterName, const NString& characterID, int32_t characterLevel,
                                 const NString& serverName, const NString& serverID,
                                 const std::optional<StringMap>& extraData) {
  // Java gets an empty HashMap for an absent map, so this log line is where the two can still be
  // told apart.
  Log::Info(extraData ? "static logPlayerInfo data not null" : "static logPlayerInfo data is null");
  Run("logPlayerInfo (six arguments)", {characterName, characterID, characterLevel, serverName, serverID, extraData});
}
void NimboAndroid::uploadCharacterInfo(const NString& characterId, const NString& characterName, const NString& serverId,
                                       const NString& serverName, const Action& success, const ErrorCallback& failure) {
  Run("uploadCharacterInfo", {characterId, characterName, serverId, serverName}, success, failure);
}
void NimboAndroid::addEventGlobalParams(const std::optional<StringMap>& data) {
  Log::Info(data ? "static addEventGlobalParams data not null" : "static addEventGlobalParams data is null");
  Run("addEventGlobalParams", {data});
}
// The caller keeps its map, so the payload is copied on the way in. Callers that no longer need
// theirs should use the overload that moves it.
void NimboAndroid::logCustomEvent(const NString& eventName, const std::optional<JsonMap>& data) {
  SendCustomEvent(eventName, data, TextBytes(data));
}
void NimboAndroid::logCustomEvent(const NString& eventName, std::optional<JsonMap>&& data) {
  // Measured in a statement of its own: as arguments of one call, the measuring and the move would
  // have no fixed order, and a map already moved from would count wrongly.
  const size_t bytes = TextBytes(data);
  SendCustomEvent(eventName, std::move(data), bytes);
}
void NimboAndroid::logCustomEventJson(const NString& eventName, JsonMapText data) {
  // Here the size is the exact length of the text, not the estimate that TextBytes makes for a
  // map; absent text counts 0.
  const size_t bytes = data.text ? data.text->size() : 0;
  SendCustomEvent(eventName, std::move(data), bytes);
}
// Sends a small event at once on the calling thread when the sender is idle, and queues it
// otherwise. Size alone does not decide: a 10-byte event logged right after a large one finds
// pending at 1 and goes into the queue behind it, which keeps the order.
void NimboAndroid::SendCustomEvent(const NString& eventName, NimboJavaInput data, size_t bytes) {
  EventSender& s = Sender();
  std::unique_lock lock(s.mutex);
  // Only the main thread adds events, so nothing can be queued between this look and the call.
  if (s.pending == 0 && bytes < kLargeEventBytes) {
    // Released before the Java call, since the mutex is not recursive: an event logged on this
    // thread from inside the call would otherwise block for ever.
    lock.unlock();
    // On this path a failure is thrown to the caller; on the queued path it can only be logged,
    // because the caller has gone on by then.
    Run("logCustomEvent", {eventName, data});
    return;
  }
  // Tested and set under the mutex, so a second thread is not started. The new thread waits for
  // this mutex before it looks at the queue.
  if (!s.started) {
    s.started = true;
    std::thread([&s] { s.Run(); }).detach();
  }
  // The arguments are made here, the payload moved in: a list written as {eventName, data}
  // copies it twice, and the payload can be the whole server configuration.
  auto args = std::make_shared<std::vector<NimboJavaInput>>();
  // Room for both values at once, so adding the second does not make the vector grow and move the
  // first.
  args->reserve(2);
  args->emplace_back(eventName);
  args->emplace_back(std::move(data));
  // The function holds a shared pointer because std::function needs something it can copy, and
  // copying the pointer does not copy the payload. The arguments are freed when the sender drops
  // the function.
  s.queue.push_back([args] {
    try {
      Run("logCustomEvent", *args);
    } catch (const std::exception& e) {
      Log::Error(std::string("[GlobalSDKAdapter] LogCustomEvent failed: ") + e.what());
    } catch (...) {
      Log::Error("[GlobalSDKAdapter] LogCustomEvent failed");
    }
  });
  // Raised under the same lock as the push, so the sender cannot take the event and lower the
  // count before it has been raised.
  ++s.pending;
  s.wake.notify_one();
}
// Does not pass through the sender: it calls Java at once on the calling thread, so it can arrive
// ahead of custom events that are still queued.
void NimboAndroid::logDetailEvent(const NString& eventName, const std::optional<JsonMap>& data) {
  Run("logDetailEvent", {eventName, data});
}
void NimboAndroid::logCustomAFEvent(const NString& eventName, const std::optional<JsonMap>& data) {
  Run("logCustomAFEvent", {eventName, data});
}
void NimboAndroid::logStartLevel(const NString& levelName) { Run("logStartLevel", {levelName}); }
void NimboAndroid::logFinishLevel(const NString& levelName) { Run("logFinishLevel", {levelName}); }
void NimboAndroid::logUnlockLevel(const NString& levelName) { Run("logUnlockLevel", {levelName}); }
void NimboAndroid::logSkipLevel(const NString& levelName) { Run("logSkipLevel", {levelName}); }
void NimboAndroid::logSkinUsed(const NString& skinName) { Run("logSkinUsed", {skinName}); }
void NimboAndroid::logAdEntrancePresent(const NString& name) { Run("logAdEntrancePresent", {name}); }
void NimboAndroid::testLog(const NString& log) { Run("testLog", {log}); }
void NimboAndroid::setIngameParamsUpdatedListener(const StringMapCallback& listener) {
  Run("setIngameParamsUpdatedListener", {}, listener);
}
void NimboAndroid::setAdvertisingIngameParamsUpdatedListener(const StringMapCallback& listener) {
  Run("setAdvertisingIngameParamsUpdatedListener", {}, listener);
}
void NimboAndroid::setAFDataUpdatedListener(const StringMapCallback& listener) {
  Run("setAFDataUpdatedListener", {}, listener);
}
void NimboAndroid::setATTDataUpdatedListener(const JsonMapCallback& listener) {
  Run("setATTDataUpdatedListener", {}, listener);
}
bool NimboAndroid::openJoinChatGroup() { return Flag("openJoinChatGroup"); }
bool NimboAndroid::openJoinWhatsappChatting() { return Flag("openJoinWhatsappChatting"); }
bool NimboAndroid::openRatingView() { return Flag("openRatingView"); }
bool NimboAndroid::openRate() { return Flag("openRate()"); }
bool NimboAndroid::openRate(const NString& shop) { return Flag("openRate(shop)", {shop}); }
void NimboAndroid::setOnPushInitCallback(const StringCallback& success, const ErrorCallback& failed) {
  Run("setOnPushInitCallback", {}, success, failed);
}
void NimboAndroid::bindAccounts(const std::optional<IntStringMap>&, const StringCallback&, const ErrorCallback&) {
  Run("bindAccounts", {});
}
bool NimboAndroid::addLocalNotification(const NimboSDKLocalMsg&) {
  Run("addLocalNotification", {});
  return true;
}
NString NimboAndroid::getAppDistributor() { return Text("getAppDistributor"); }
NString NimboAndroid::getPuid() { return Text("getPuid"); }
NString NimboAndroid::getRegion() { return Text("getRegion"); }
NString NimboAndroid::getPackageVersionCode() { return Text("getPackageVersionCode"); }
NString NimboAndroid::getCgi() { return Text("getCgi"); }
NString NimboAndroid::getGameVersion() { return Text("getGameVersion"); }
NString NimboAndroid::getTimeStamp() { return Text("getTimeStamp"); }
void NimboAndroid::launchCustomer() { Run("launchCustomer", {}); }
void NimboAndroid::launchCustomerWithTransitPage(const NString& pageType, const NString& email) {
  Run("launchCustomerWithTransitPage", {pageType, email});
}
void NimboAndroid::setCustomerUnreadMessageListener(const IntMapCallback& unreadMessageUpdatedListener) {
  Run("setCustomerUnreadMessageListener", {}, unreadMessageUpdatedListener);
}
bool NimboAndroid::isUserNotificationEnable() { return Flag("isUserNotificationEnable"); }
void NimboAndroid::openSystemNotificationSetting() { Run("openSystemNotificationSetting", {}); }
void NimboAndroid::fetchRanking(const NString& uid, int32_t page, int32_t size,
                                const RecordCallback<NimboSDKRanking>& success, const ErrorCallback& failure) {
  // page and size are both int values, so the order in this list is all that keeps them apart.
  Run("fetchRanking", {uid, page, size}, success, failure);
}
void NimboAndroid::saveCloudCache(const NString& uid, int64_t version, const NString& data, const Action& success,
                                  const ErrorCallback& failed) {
  // version is passed as a 64-bit value and therefore needs the kind Long in the row; Expect would
  // refuse it for Int.
  Run("saveCloudCache", {uid, version, data}, success, failed);
}
void NimboAndroid::getCloudCache(const NString& uid, const RecordCallback<NimboSDKCloudCache>& success,
                                 const ErrorCallback& failed) {
  Run("getCloudCache", {uid}, success, failed);
}
void NimboAndroid::getRedeem(const NString& code, const StringCallback& success, const ErrorCallback& failed) {
  Run("getRedeem", {code}, success, failed);
}
void NimboAndroid::showGuidPageView(const StringCallback&) { Run("showGuidPageView(success)", {}); }
void NimboAndroid::showLinkAccountView(const Action&) { Run("showLinkAccountView", {}); }
void NimboAndroid::showSwitchAccountView(const RecordCallback<NimboSdkAccessToken>&) { Run("showSwitchAccountView", {}); }
void NimboAndroid::showDeleteAccountView(const Action&) { Run("showDeleteAccountView", {}); }
void NimboAndroid::initPushSDK(const NString&, const NString&, const NString&, bool, const NString&, const NString&,
                               const StringCallback&, const StringCallback&) {
  Run("initPushSDK", {});
}
void NimboAndroid::setPushAlias(const NString& alias) { Run("setPushAlias", {alias}); }
NString NimboAndroid::getAppSignMD5() { return Text("getAppSignMD5"); }
NString NimboAndroid::getAppSignSHA1() { return Text("getAppSignSHA1"); }
NString NimboAndroid::getAppSignSHA256() { return Text("getAppSignSHA256"); }
void NimboAndroid::setPackageUpdatedListener(const Action& success) { Run("setPackageUpdatedListener", {}, success); }
void NimboAndroid::showAccountCenter(const Action&, const Action&, const RecordCallback<NimboSdkAccessToken>&,
                                     const StringCallback&) {
  Run("showAccountCenter(linkSuccess, deleteSuccess, success, userVerify)", {});
}
void NimboAndroid::showArchive(const std::optional<JsonMap>&) { Run("showArchive", {}); }
bool NimboAndroid::isAccountOnlyTourist() {
  Log::Info("static NimboAndroid isAccountOnlyTourist");
  return Flag("isAccountOnlyTourist");
}
void NimboAndroid::setLanguage(const NString& language) { Run("setLanguage", {language}); }
void NimboAndroid::openNoticeDialog() { Run("openNoticeDialog", {}); }
void NimboAndroid::requestPermission(const std::optional<std::vector<NimboPermissionsInfo>>& permissionsInfo,
                                     const Action& finish, const Action& cancel) {
  // Both callbacks have the same type, so the slot check would not notice if they were swapped:
  // finish belongs to the first slot and cancel to the second.
  Run("requestPermission", {permissionsInfo}, finish, cancel);
}
std::optional<JsonMap> NimboAndroid::getCpParams() { return ReadMap("getCpParams"); }
void NimboAndroid::openShareToWechat(const NString& entrance, const NimboWechatSharedData& sharedData,
                                     const Action& success, const ErrorCallback& failure) {
  // The record is turned into JSON here and wrapped in a type of its own, which is how MakeArg
  // tells it from a plain map. The JSON is a separate value, so nothing refers to sharedData once
  // it has been made.
  Run("openShareToWechat", {entrance, NimboRecordJson{Json(sharedData)}}, success, failure);
}
void NimboAndroid::openShareToQQ(const NString& entrance, const NimboQQSharedData& sharedData, const Action& success,
                                 const ErrorCallback& failure) {
  Run("openShareToQQ", {entrance, NimboRecordJson{Json(sharedData)}}, success, failure);
}
void NimboAndroid::openShareToWeibo(const NString& entrance, const NimboWeiboSharedData& sharedData,
                                    const Action& success, const ErrorCallback& failure) {
  Run("openShareToWeibo", {entrance, NimboRecordJson{Json(sharedData)}}, success, failure);
}
void NimboAndroid::openShareToXHS(const NString& entrance, const NimboXHSSharedData& sharedData, const Action& success,
                                  const ErrorCallback& failure) {
  Run("openShareToXHS", {entrance, NimboRecordJson{Json(sharedData)}}, success, failure);
}
void NimboAndroid::openShareToFacebook(const NString& entrance, const NimboOverseaSahreData& sharedData,
                                       const Action& success, const ErrorCallback& failure) {
  // The shares that take this record type differ in the operation name alone; the row decides
  // which Java method receives the JSON.
  Run("openShareToFacebook", {entrance, NimboRecordJson{Json(sharedData)}}, success, failure);
}
void NimboAndroid::openShareToInstagram(const NString& entrance, const NimboOverseaSahreData& sharedData,
                                        const Action& success, const ErrorCallback& failure) {
  Run("openShareToInstagram", {entrance, NimboRecordJson{Json(sharedData)}}, success, failure);
}
void NimboAndroid::openShareToLine(const NString& entrance, const NimboOverseaSahreData& sharedData,
                                   const Action& success, const ErrorCallback& failure) {
  Run("openShareToLine", {entrance, NimboRecordJson{Json(sharedData)}}, success, failure);
}
// "unkonwn" (sic): the name the game expects when the SDK reports no campaign.
std::optional<NimboAppSharedCampaignInfo> NimboAndroid::getSharedCampaignInfo() {
  // The substitute is used when Java returns null. An empty string still gives no campaign, and
  // text that cannot be read throws.
  return ReadRecord("getSharedCampaignInfo",
                    std::optional(NimboAppSharedCampaignInfo(NimboAppSharedCampaignType::share, "unkonwn", 0, 0)));
}
std::optional<NimboAppSharedCampaignInfo> NimboAndroid::getInvitedCampaignInfo() {
  // The same three cases as for the shared campaign, with the substitute marked as an invitation.
  return ReadRecord("getInvitedCampaignInfo",
                    std::optional(NimboAppSharedCampaignInfo(NimboAppSharedCampaignType::invite, "unkonwn", 0, 0)));
}
std::optional<JsonMap> NimboAndroid::getSDKInfo() { return ReadMap("getSDKInfo"); }
void NimboAndroid::fetchInviteBonusList(const ListCallback<NimboInviteBonusCategory>& success,
                                        const ErrorCallback& failure) {
  Run("fetchInviteBonusList", {}, success, failure);
}
void NimboAndroid::acceptInviteBonus(const NString& inviteId, const NString& pkey, const Action& success,
                                     const ErrorCallback& failure) {
  Run("acceptInviteBonus", {inviteId, pkey}, success, failure);
}
void NimboAndroid::fetchIPv4Info(const RecordCallback<NimboIPv4Info>& success, const ErrorCallback& failure) {
  Run("fetchIPv4Info", {}, success, failure);
}
void NimboAndroid::startAttribute(bool enableImeI) { Run("startAttribute", {enableImeI}); }
bool NimboAndroid::isDebugApp() { return Flag("isDebugApp"); }
void NimboAndroid::logThinkingEvent(const NString& eventName, const std::optional<JsonMap>& eventParams) {
  Run("logThinkingEvent", {eventName, eventParams});
}
// What Java sees for absent properties is decided by the row's JSON kind, not here: an empty
// string, a Java null or the text null.
void NimboAndroid::setThinkingGlobalProperties(const std::optional<JsonMap>& properties) {
  Run("setThinkingGlobalProperties", {properties});
}
void NimboAndroid::thinkingUserSet(const std::optional<JsonMap>& properties) { Run("thinkingUserSet", {properties}); }
void NimboAndroid::thinkingUserSetOnce(const std::optional<JsonMap>& properties) {
  Run("thinkingUserSetOnce", {properties});
}
void NimboAndroid::setOnQuestionnaireListener(const RecordCallback<SurveyInfo>& start, const Action& end) {
  // These two have different callback types, so passing them in the wrong order is caught by the
  // slot check in Walk.
  Run("setOnQuestionnaireListener", {}, start, end);
}
bool NimboAndroid::openQuestionnairePage() { return Flag("openQuestionnairePage"); }
void NimboAndroid::getCompleteSurveyList(const ListCallback<SurveyCompleteInfo>& successCallback,
                                         const ErrorCallback& failedCallback) {
  Run("getCompleteSurveyList", {}, successCallback, failedCallback);
}
void NimboAndroid::setLoggedConfigListener(const BoolCallback& showCallback) {
  Run("setLoggedConfigListener", {}, showCallback);
}
void NimboAndroid::showBindMobileUI() { Run("showBindMobileUI()", {}); }
void NimboAndroid::showBindEmailUI() { Run("showBindEmailUI", {}); }
void NimboAndroid::getUserRegion(const StringCallback& successCallback, const ErrorCallback& failedCallback) {
  Run("getUserRegion", {}, successCallback, failedCallback);
}
void NimboAndroid::getSceneEntryInfo(const std::optional<JsonMap>& dict,
                                     const RecordCallback<SceneEntryInfo>& successCallback,
                                     const ErrorCallback& failedCallback) {
  Run("getSceneEntryInfo", {dict}, successCallback, failedCallback);
}
void NimboAndroid::showBindMobileUI(const StringCallback& successCallback, const ErrorCallback& failedCallback) {
  Run("showBindMobileUI(successCallback, failedCallback)", {}, successCallback, failedCallback);
}
void NimboAndroid::callFunction(const NString& actionName, const NString& actionParams,
                                const StringCallback& successCallback, const ErrorCallback& failedCallback) {
  // The callbacks go to the manager and not to Run, so this row must have no slots. The manager
  // returns the request text to send, or nothing when the call is already settled.
  auto request = NimboCallbackManager::PrepareFunctionCall(actionName, actionParams, successCallback, failedCallback);
  if (!request) return;  // already answered through failedCallback
  // Named as NString explicitly so that the request enters the value list as text, the alternative
  // that the String kind reads.
  Run("callFunction", {NString(*request)});
}

}  // namespace NimboNS
