/*
 * Drives the Java bridge in both directions against a Java VM whose SDK classes are recording
 * doubles. Towards Java, a test finds a class, calls it, and reads back with TakeCalls what
 * arrived; the Script functions set beforehand what a method returns, throws or answers. Towards
 * C++, messages sent from Java are queued and reach a component's handlers on the main thread when
 * a frame is stepped. Further tests cover bulk conversions, native threads, Java's print streams,
 * the clipboard hook and swapped class loaders. The choice of libjvm.so is checked without a VM.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <atomic>
#include <map>
#include <thread>

#include "ferry/platform/component.h"
#include "ferry/platform/game_object.h"
#include "ferry/platform/application.h"
#include "ferry/platform/java/android_clipboard.h"
#include "ferry/platform/java/java_bridge.h"
#include "ferry/platform/java/java_messages.h"
#include "ferry/platform/log.h"
#include "tests/support/java_fixture.h"

namespace ferry::test {
namespace {

namespace jni = platform::jni;
using platform::Json;
using jni::JavaArg;
using jni::JavaType;

// Class names are written with dots, as the bridge's lookup takes them; a raw JNI FindClass needs
// slashes instead.
constexpr const char* kBridge = "com.game_engine_bridge.NimboEnginePlugin";
constexpr const char* kAds = "com.orbitane.OrbitaneSDK";
constexpr const char* kBean = "com.mobile_sdk.core.PermissionPurposeBean";

// Records a failure without stopping the test and hands back a null class, whose calls then have
// to fail as errors. The error text is read only when the lookup failed.
jni::JavaClass FindOrFail(const char* name) {
  auto c = jni::JavaClass::Find(name);
  EXPECT_TRUE(c.ok()) << name << ": " << (c ? "" : c.error().ToString());
  return c ? std::move(c).value() : jni::JavaClass();
}

JavaArg Map(const std::map<std::string, std::string>& entries) {
  auto m = jni::ToJavaHashMap(entries);
  EXPECT_TRUE(m.ok());
  // The method's signature is derived from the argument types, so the object is declared as a
  // HashMap here to match the parameter; on a failed conversion it goes on as a null of that type.
  return JavaArg(m ? std::move(m).value() : jni::JavaObject()).As(JavaType::HashMap());
}

JavaArg Beans(const std::vector<std::pair<std::string, std::string>>& items) {
  auto beanClass = FindOrFail(kBean);
  std::vector<jni::JavaObject> beans;
  for (const auto& [title, permission] : items) {
    auto b = beanClass.NewObject({title, permission});
    EXPECT_TRUE(b.ok());
    // A bean that could not be made is left out, after the expectation above has recorded the
    // failure.
    if (b) beans.push_back(std::move(b).value());
  }
  auto array = jni::ToJavaObjectArray(beanClass, beans);
  EXPECT_TRUE(array.ok());
  // An object array is looked up by its element class, so the type names the bean class and not
  // plain Object.
  return JavaArg(array ? std::move(array).value() : jni::JavaObject()).As(JavaType::ObjectArray(kBean));
}

// ---- calls with each kind of argument ----

struct ArgCase {
  // Becomes the last part of the test's name, so it must be unique in the suite and made of
  // letters and digits.
  const char* name;
  const char* cls;
  const char* method;
  // A function rather than a ready list: the cases are built when the suite is registered, before
  // a VM is there, while maps and beans need one. It runs inside the test.
  std::function<std::vector<JavaArg>()> args;
  const char* expectedArgs;   // JSON as the double records it
  const char* expectedTypes;  // the Java method's declared parameter types
};

// Found by GoogleTest through the argument's namespace; without it a failing case would be printed
// as raw bytes.
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class JavaArgumentTest : public JavaTest, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(JavaArgumentTest, ReachesJavaWithValuesAndTypes) {
  const ArgCase& c = GetParam();
  auto cls = FindOrFail(c.cls);
  // No signature is given, so the lookup has to work it out from the argument types and the void
  // result. A wrong type would fail here as a missing method.
  auto r = cls.CallStatic(c.method, JavaType::Void(), c.args());
  ASSERT_TRUE(r.ok()) << r.error().ToString();
  Json calls = TakeCalls();
  // Exactly one call also rules out that a lookup or conversion reached a recorded method on the
  // side.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["class"], c.cls);
  EXPECT_EQ(calls[0]["method"], c.method);
  // Both sides are compared as parsed JSON, so the spacing of the expected text does not matter.
  EXPECT_EQ(calls[0]["args"], Json::parse(c.expectedArgs));
  EXPECT_EQ(calls[0]["types"], Json::parse(c.expectedTypes));
}

// The texts aim at JNI's modified UTF-8, which encodes U+0000 and characters beyond the basic
// plane differently from standard UTF-8. The first one is given a length of 15 because it holds a
// zero byte: 6 bytes for two Chinese characters, a space, 4 for the emoji, a space, then a, the
// zero and b. In the malformed text the stray byte, the encoded surrogate and the cut-off
// character each become one U+FFFD. The long, 1 << 40, does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    Kinds, JavaArgumentTest,
    ::testing::Values(
        ArgCase{"NullString", kBridge, "init", [] { return std::vector<JavaArg>{std::nullopt}; }, R"([null])", R"(["String"])"},
        ArgCase{"TextAndBoolean", kBridge, "loginWithMobile",
                [] { return std::vector<JavaArg>{"13800000000", "4321", std::nullopt, true}; },
                R"(["13800000000","4321",null,true])", R"(["String","String","String","boolean"])"},
        ArgCase{"Utf8OutsideTheBasicPlane", kBridge, "logSkinUsed",
                [] { return std::vector<JavaArg>{std::string("皮肤 \xF0\x9F\x98\x80 a\0b", 15)}; },
                "[\"皮肤 \xF0\x9F\x98\x80 a\\u0000b\"]", R"(["String"])"},
        ArgCase{"Utf8InTheBasicPlane", kBridge, "logSkinUsed",
                [] { return std::vector<JavaArg>{std::string("皮肤 {\"a\": 1}\x7f")}; }, "[\"皮肤 {\\\"a\\\": 1}\x7f\"]",
                R"(["String"])"},
        ArgCase{"MalformedUtf8", kBridge, "logSkinUsed",
                [] { return std::vector<JavaArg>{std::string("a\xff b\xED\xA0\x80 c\xE4\xB8")}; },
                "[\"a\xEF\xBF\xBD b\xEF\xBF\xBD c\xEF\xBF\xBD\"]", R"(["String"])"},
        ArgCase{"Int", kBridge, "fetchRanking", [] { return std::vector<JavaArg>{"u1", int32_t{-3}, int32_t{2147483647}}; },
                R"(["u1",-3,2147483647])", R"(["String","int","int"])"},
        ArgCase{"Long", kBridge, "saveCloudFile",
                [] { return std::vector<JavaArg>{"u1", int64_t{1} << 40, "{}"}; },
                R"(["u1",1099511627776,"{}"])", R"(["String","long","String"])"},
        ArgCase{"Float", kAds, "showNativeAdFixed", [] { return std::vector<JavaArg>{"entry", int32_t{2}, 1.5f}; },
                R"(["entry",2,1.5])", R"(["String","int","float"])"},
        ArgCase{"HashMap", kBridge, "setEventGlobalParams", [] { return std::vector<JavaArg>{Map({{"b", "2"}, {"a", "1"}})}; },
                R"([{"a":"1","b":"2"}])", R"(["HashMap"])"},
        ArgCase{"EmptyHashMap", kBridge, "setEventGlobalParams", [] { return std::vector<JavaArg>{Map({})}; },
                R"([{}])", R"(["HashMap"])"},
        ArgCase{"NullObject", kBridge, "setEventGlobalParams",
                [] { return std::vector<JavaArg>{JavaArg::Null(JavaType::HashMap())}; }, R"([null])", R"(["HashMap"])"},
        ArgCase{"ObjectArray", kBridge, "requestPermission",
                [] { return std::vector<JavaArg>{Beans({{"相机", "android.permission.CAMERA"}, {"t", ""}})}; },
                R"([[{"purposeTitle":"相机","permissionName":"android.permission.CAMERA"},{"purposeTitle":"t","permissionName":""}]])",
                R"(["PermissionPurposeBean[]"])"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- results ----

TEST_F(JavaTest, ResultsOfEachKind) {
  auto bridge = FindOrFail(kBridge);
  // Scripted results are given as text, whatever the method's Java return type; the calls below
  // read them as text, bool and long.
  ScriptReturn(kBridge, "getPuid", "p-1");
  EXPECT_EQ(bridge.CallStatic<std::optional<std::string>>("getPuid").value(), "p-1");
  // Null and empty text are told apart: a null String comes back as nullopt, an empty one as "".
  ScriptReturn(kBridge, "getPuid", std::nullopt);
  EXPECT_EQ(bridge.CallStatic<std::optional<std::string>>("getPuid").value(), std::nullopt);
  ScriptReturn(kBridge, "getPuid", "");
  EXPECT_EQ(bridge.CallStatic<std::optional<std::string>>("getPuid").value(), "");
  ScriptReturn(kBridge, "isDebugApp", "true");
  EXPECT_TRUE(bridge.CallStatic<bool>("isDebugApp").value());
  // 8589934592 is 2 to the 33rd, so a result cut to 32 bits would come back as 0.
  ScriptReturn(kBridge, "getTotalOnlineTime", "8589934592");
  EXPECT_EQ(bridge.CallStatic<int64_t>("getTotalOnlineTime").value(), int64_t{8589934592});

  // An object result is a handle of its own, usable after the call's frame is gone.
  auto text = jni::JavaClass::Find("java.lang.String");
  ASSERT_TRUE(text.ok());
  // valueOf has many overloads; the int32_t argument selects the one that takes an int.
  auto joined = text->CallStatic("valueOf", JavaType::String(), {int32_t{42}});
  ASSERT_TRUE(joined.ok());
  // The untyped call returns a variant, and a Java String arrives in it as optional text, not as
  // an object handle.
  EXPECT_EQ(std::get<std::optional<std::string>>(joined->v), "42");
  auto list = jni::JavaClass::Find("java.util.ArrayList")->NewObject();
  ASSERT_TRUE(list.ok());
  // ArrayList's add is declared with Object, so the text must be passed as that type; as a String
  // argument it would look for an add(String) that does not exist.
  ASSERT_TRUE(list->Call<bool>("add", {JavaArg("x").As(JavaType::Object())}).ok());
  EXPECT_EQ(list->Call<int32_t>("size").value(), 1);
}

// ---- failures ----

TEST_F(JavaTest, JavaExceptionBecomesAnErrorAndIsCleared) {
  auto bridge = FindOrFail(kBridge);
  // The exception class is not given; the double throws an IllegalStateException, as the checks
  // below expect.
  ScriptThrow(kBridge, "getCgi", "cgi unavailable");
  auto r = bridge.CallStatic<std::optional<std::string>>("getCgi");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, jni::JavaErrorKind::Exception);
  EXPECT_EQ(r.error().className, "java.lang.IllegalStateException");
  EXPECT_EQ(r.error().message, "cgi unavailable");
  EXPECT_EQ(r.error().ToString(), "java.lang.IllegalStateException: cgi unavailable");
  // Converted to the common error, the kind becomes the code (1 for an exception) and the class
  // name moves into the text.
  EXPECT_EQ(r.error().ToError(), (platform::Error{platform::ErrorCategory::Java, 1, 0,
                                                 "java.lang.IllegalStateException: cgi unavailable"}));
  // Few JNI functions may be called while an exception is pending, so the bridge must clear it
  // before it returns the error.
  EXPECT_FALSE(jni::Jvm::Env()->ExceptionCheck());
  // The VM is usable at once (a pending exception would make -Xcheck:jni warn here).
  EXPECT_TRUE(bridge.CallStatic<void>("login").ok());
}

// Goes through the ways a call can fail before any Java method runs: no such class, no such
// method, no overload for the arguments, arguments that do not fit a given signature, and a null
// target.
TEST_F(JavaTest, MissingClassesMethodsAndMisfitArgumentsAreErrors) {
  auto missing = jni::JavaClass::Find("com.example.DoesNotExist");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().IsClassNotFound()) << missing.error().ToString();
  // Failures are not remembered: the class is looked for again.
  EXPECT_FALSE(jni::JavaClass::Find("com.example.DoesNotExist").ok());

  auto bridge = FindOrFail(kBridge);
  auto noMethod = bridge.CallStatic<void>("noSuchOperation");
  ASSERT_FALSE(noMethod.ok());
  EXPECT_TRUE(noMethod.error().IsMethodNotFound()) << noMethod.error().ToString();
  // "login" exists, but not with a String argument.
  auto wrongArgs = bridge.CallStatic<void>("login", {"x"});
  ASSERT_FALSE(wrongArgs.ok());
  // The signature is built from the argument, so a wrong argument shows as a method that is not
  // found and not as a usage error.
  EXPECT_TRUE(wrongArgs.error().IsMethodNotFound());
  // Arguments that do not fit a given signature are refused before Java is called.
  auto misfit = bridge.CallStatic("init", "(Ljava/lang/String;)V", {true});
  ASSERT_FALSE(misfit.ok());
  // With the signature spelled out, the bridge can compare the arguments itself: a bool for a
  // String parameter here, and none for one parameter below.
  EXPECT_EQ(misfit.error().kind, jni::JavaErrorKind::Usage);
  auto count = bridge.CallStatic("init", "(Ljava/lang/String;)V", {});
  ASSERT_FALSE(count.ok());
  EXPECT_EQ(count.error().kind, jni::JavaErrorKind::Usage);
  EXPECT_EQ(count.error().ToError().code, 3);
  // None of the calls above reached a recorded method.
  EXPECT_EQ(TakeCalls().size(), 0u);
  // Calling through a null object gives an error back instead of passing null to JNI.
  EXPECT_FALSE(jni::JavaObject().Call<void>("toString").ok());
}

// ---- conversions of many entries ----
// -Xcheck:jni warns as soon as a frame holds more local references than planned; the fixture
// fails the test on that warning, so these conversions show that nothing piles up per entry.

constexpr int kMany = 10000;

TEST_F(JavaTest, ConvertsTenThousandEntriesWithoutPilingUpLocalReferences) {
  std::map<std::string, std::string> strings;
  std::map<int32_t, std::string> ints;
  Json object = Json::object();
  std::vector<std::string> items;
  for (int i = 0; i < kMany; ++i) {
    strings["key" + std::to_string(i)] = "value" + std::to_string(i);
    // A char plus a string is concatenation, so entry 7 is "v7".
    ints[i] = 'v' + std::to_string(i);
    // Odd entries are numbers and even ones texts, so a single map carries both kinds: "k9999"
    // holds 9999 and "k9998" holds "s9998".
    object['k' + std::to_string(i)] = i % 2 ? Json(i) : Json('s' + std::to_string(i));
    items.push_back("item" + std::to_string(i));
  }
  // Reads an entry as text whatever its class, by way of toString. The signature is spelled out
  // because get takes an Object. A missing entry gives "<null>", since the call on the null object
  // fails.
  auto get = [](const jni::JavaObject& map, JavaArg key) {
    auto v = map.Call("get", "(Ljava/lang/Object;)Ljava/lang/Object;", {key});
    EXPECT_TRUE(v.ok());
    auto s = std::get<jni::JavaObject>(v->v).Call<std::optional<std::string>>("toString");
    return s && *s ? **s : std::string("<null>");
  };

  auto a = jni::ToJavaHashMap(strings);
  ASSERT_TRUE(a.ok()) << a.error().ToString();
  EXPECT_EQ(a->Call<int32_t>("size").value(), kMany);
  // The last entry added by the loop, so the conversion is checked past its size alone.
  EXPECT_EQ(get(*a, "key9999"), "value9999");

  auto b = jni::ToJavaHashMap(ints);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->Call<int32_t>("size").value(), kMany);
  // The lookup needs a boxed Integer, because Java's map compares keys with equals and the text
  // "1234" would not match an Integer key.
  auto boxed = jni::JavaClass::Find("java.lang.Integer")->CallStatic("valueOf", "(I)Ljava/lang/Integer;", {int32_t{1234}});
  ASSERT_TRUE(boxed.ok());
  EXPECT_EQ(get(*b, JavaArg(std::get<jni::JavaObject>(boxed->v))), "v1234");

  auto c = jni::ToJavaHashMap(object);
  ASSERT_TRUE(c.ok()) << c.error().ToString();
  EXPECT_EQ(c->Call<int32_t>("size").value(), kMany);
  EXPECT_EQ(get(*c, "k9999"), "9999");
  EXPECT_EQ(get(*c, "k9998"), "s9998");

  auto d = jni::ToJavaStringArray(items);
  ASSERT_TRUE(d.ok());
  // A round trip: the array made from C++ is read back and must keep its length and order.
  auto back = jni::FromJavaStringArray(*d);
  ASSERT_TRUE(back.ok());
  ASSERT_EQ(back->size(), static_cast<size_t>(kMany));
  EXPECT_EQ((*back)[9999], "item9999");

  // A String[] made by Java, read as a call's result.
  auto made = Recorder().CallStatic("makeStrings", JavaType::StringArray(), {int32_t{kMany}});
  ASSERT_TRUE(made.ok());
  // A reference into the call's result, so that result has to stay alive while the strings are
  // read.
  const auto& strs = std::get<jni::JavaStringArray>(made->v);
  ASSERT_EQ(strs.size(), static_cast<size_t>(kMany));
  EXPECT_EQ(strs.front(), "item0");
  EXPECT_EQ(strs.back(), "item9999");
}

TEST_F(JavaTest, GenericValuesBecomeJavaObjects) {
  // One value of each JSON kind, with two integers: 7 fits a Java int, while 8589934592 does not
  // and so must become a Long.
  Json value = Json::parse(R"({"s":"t","b":true,"i":7,"big":8589934592,"d":0.5,"n":null,"o":{"x":"y"},"a":[1,"two"]})");
  auto map = jni::ToJavaHashMap(value);
  ASSERT_TRUE(map.ok()) << map.error().ToString();
  // Names the Java class an entry was converted to. A JSON null is stored as a Java null, which
  // has no class to ask for, so it is answered before GetClass.
  auto classOf = [&](const char* key) {
    auto v = map->Call("get", "(Ljava/lang/Object;)Ljava/lang/Object;", {key});
    EXPECT_TRUE(v.ok());
    const auto& o = std::get<jni::JavaObject>(v->v);
    if (o.IsNull()) return std::string("null");
    auto cls = o.GetClass();
    return cls ? cls->name() : std::string("?");
  };
  EXPECT_EQ(classOf("s"), "java.lang.String");
  EXPECT_EQ(classOf("b"), "java.lang.Boolean");
  EXPECT_EQ(classOf("i"), "java.lang.Integer");
  EXPECT_EQ(classOf("big"), "java.lang.Long");
  EXPECT_EQ(classOf("d"), "java.lang.Double");
  EXPECT_EQ(classOf("n"), "null");
  // Nested values are converted too: an object becomes a map and an array becomes a list.
  EXPECT_EQ(classOf("o"), "java.util.HashMap");
  EXPECT_EQ(classOf("a"), "java.util.ArrayList");
}

// ---- the message path ----

class Receiver : public platform::Component {
 public:
  struct Got {
    std::string handler, payload;
    // The thread the handler ran on, kept to show that delivery does not happen on the sender's
    // thread.
    std::thread::id thread;
  };
  // Has no lock: handlers add to it during a frame and the tests read it between frames, both on
  // the main thread.
  std::vector<Got> got;
  void Awake() override {
    for (const char* h : {"UIListener", "sdkInitSuccess", "count"}) {
      // The lambda keeps the bare pointer h, which stays valid because it points to a string
      // literal.
      RegisterMessageHandler(h, [this, h](const std::string& p) { got.push_back({h, p, std::this_thread::get_id()}); });
    }
  }
};

class JavaMessageTest : public JavaTest {
 protected:
  void SetUp() override {
    // The base fixture comes first, as the object is created in the engine it sets up.
    JavaTest::SetUp();
    // Messages are addressed by object name, so this must be the name the tests send to.
    receiver = platform::GameObject::Create("NimboManager")->AddComponent<Receiver>();
  }
  // Belongs to its game object; the fixture only refers to it.
  Receiver* receiver = nullptr;
};

TEST_F(JavaMessageTest, MessagesFromAJavaThreadArriveOnTheMainThreadDuringAFrame) {
  const auto mainThread = std::this_thread::get_id();
  // The arguments are the target object, the handler, the payload and whether to send from a
  // thread of Java's own.
  ASSERT_TRUE(Recorder().CallStatic<void>("send", {"NimboManager", "UIListener", "GuidAgree", true}).ok());
  // The message may arrive after send has returned, so frames are stepped until it is there
  // instead of a fixed number of times.
  ASSERT_TRUE(RunUntil([&] { return !receiver->got.empty(); }));
  EXPECT_EQ(receiver->got[0].handler, "UIListener");
  EXPECT_EQ(receiver->got[0].payload, "GuidAgree");
  EXPECT_EQ(receiver->got[0].thread, mainThread);
}

TEST_F(JavaMessageTest, AnAnswerSentDuringTheCallIsDeliveredOnTheNextFrame) {
  // Makes the double answer from within init itself, the case where a handler could otherwise run
  // in the middle of the caller's code.
  ScriptReply(kBridge, "init", "NimboManager", "sdkInitSuccess", "", false);
  ASSERT_TRUE(FindOrFail(kBridge).CallStatic<void>("init", {std::nullopt}).ok());
  EXPECT_TRUE(receiver->got.empty());  // queued, not run inside the Java call
  Step();
  ASSERT_EQ(receiver->got.size(), 1u);
  EXPECT_EQ(receiver->got[0].handler, "sdkInitSuccess");
}

TEST_F(JavaMessageTest, ABurstFromAnotherJavaThreadKeepsItsOrder) {
  auto r = Recorder().CallStatic<std::optional<std::string>>("sendBurst", {"NimboManager", "count", int32_t{kMany}});
  ASSERT_TRUE(r.ok()) << r.error().ToString();
  // A single frame has to deliver all 10000 messages, so the queue is emptied in one go and not a
  // few per frame.
  Step();
  ASSERT_EQ(receiver->got.size(), static_cast<size_t>(kMany));
  // Each payload is its own index, so a lost or swapped message shows at once. An ASSERT stops at
  // the first one instead of reporting thousands.
  for (int i = 0; i < kMany; ++i) ASSERT_EQ(receiver->got[i].payload, std::to_string(i));
}

TEST_F(JavaMessageTest, MessagesForMissingObjectsOrHandlersAreDropped) {
  // Four sends: an unknown object, an unknown handler, a null object name and a null payload. Only
  // the last has a valid address, so only it is delivered.
  ASSERT_TRUE(Recorder().CallStatic<void>("send", {"Nobody", "UIListener", "x", false}).ok());
  ASSERT_TRUE(Recorder().CallStatic<void>("send", {"NimboManager", "unknownHandler", "x", false}).ok());
  ASSERT_TRUE(Recorder().CallStatic<void>("send", {std::nullopt, "UIListener", "x", false}).ok());
  ASSERT_TRUE(Recorder().CallStatic<void>("send", {"NimboManager", "UIListener", std::nullopt, false}).ok());
  Step();
  ASSERT_EQ(receiver->got.size(), 1u);  // a null payload arrives as empty text
  EXPECT_EQ(receiver->got[0].payload, "");
  // An unknown target is not dropped silently: the log names it.
  EXPECT_TRUE(log.Contains("Nobody"));
}

// ---- threads calling in ----

TEST_F(JavaTest, NativeThreadsAreAttachedAndUseTheClassesCachedOnTheMainThread) {
  // The bridge class is only visible through the application loader, never to FindClass on a
  // thread the engine attached itself.
  auto bridge = FindOrFail(kBridge);
  ASSERT_FALSE(bridge.IsNull());
  // Kept to compare with the worker's handle. Equal raw pointers mean the very same cached
  // reference, which is more than two references to one class.
  jclass mainHandle = bridge.get();

  // Written on the worker and checked on the main thread after join, since the results are judged
  // there.
  std::atomic<bool> sameHandle{false}, called{false}, rawFindClassFailed{false};
  std::thread worker([&] {
    auto again = jni::JavaClass::Find(kBridge);
    sameHandle = again.ok() && again->get() == mainHandle;
    called = again.ok() && again->CallStatic<void>("logout").ok();
    // Asking for the environment is what a native thread does to be attached; no explicit attach
    // call is needed.
    JNIEnv* env = jni::Jvm::Env();
    jclass raw = env->FindClass("com/game_engine_bridge/NimboEnginePlugin");
    // A failed FindClass leaves a Java exception pending, so it is taken off below before the
    // thread ends.
    rawFindClassFailed = raw == nullptr;
    if (raw) env->DeleteLocalRef(raw);
    (void)jni::TakeException(env);
  });
  worker.join();
  EXPECT_TRUE(sameHandle);
  EXPECT_TRUE(called);
  EXPECT_TRUE(rawFindClassFailed);
  Json calls = TakeCalls();
  // Only logout was recorded; the raw class lookup calls no method.
  ASSERT_EQ(calls.size(), 1u);
  // The name under which the bridge attaches native threads, as Java sees it.
  EXPECT_EQ(calls[0]["thread"], "ferry-native");

  // A second thread attaches afresh after the first detached at its end.
  std::thread second([&] { called = jni::JavaClass::Find(kBridge)->CallStatic<void>("login").ok(); });
  second.join();
  EXPECT_TRUE(called);
}

// ---- what Java prints ----

// One of System's print streams, as Java code sees it.
jni::JavaObject SystemStream(const char* name) {
  auto system = FindOrFail("java.lang.System");
  // System's streams are static fields, not methods, so they are read through reflection: the
  // class is treated as an object and asked for its Field.
  auto field = system.AsObject().Call("getField", "(Ljava/lang/String;)Ljava/lang/reflect/Field;", {name});
  EXPECT_TRUE(field.ok());
  if (!field) return {};
  // Field.get ignores its receiver for a static field, so a null Object is enough.
  auto stream = std::get<jni::JavaObject>(field->v).Call("get", "(Ljava/lang/Object;)Ljava/lang/Object;",
                                                         {JavaArg::Null(JavaType::Object())});
  EXPECT_TRUE(stream.ok());
  return stream ? std::get<jni::JavaObject>(stream->v) : jni::JavaObject();
}

// Tests that what Java code prints, and what it logs through the engine class, reaches the engine
// log a line per line at its level, and never the process's standard output.
TEST_F(JavaTest, WhatJavaPrintsReachesTheEngineLogLineByLine) {
  // Must exist before the first print, as it collects the lines logged from here on.
  platform::LogCapture lines;
  jni::JavaObject out = SystemStream("out"), err = SystemStream("err");
  ASSERT_FALSE(out.IsNull());
  ASSERT_FALSE(err.IsNull());
  auto print = [](const jni::JavaObject& stream, const char* method, std::string text) {
    EXPECT_TRUE(stream.Call(method, "(Ljava/lang/String;)V", {text}).ok()) << text;
  };
  // Holds one whole line and the start of another. The second part has no line end yet, so it must
  // wait and be joined with the "line" printed next into "[Sdk] second line".
  print(out, "print", "[Sdk] first line\n[Sdk] second ");
  print(out, "println", "line");
  // The carriage return belongs to a Windows line end and must not reach the logged text.
  print(out, "println", "[Sdk] 中文 and a Windows end\r");
  // The error stream is logged as a warning, the normal one as info.
  print(err, "println", "[Sdk] trouble");
  auto engine = FindOrFail(std::string(jni::kMessageClass).c_str());
  // The number is the level: 3 is logged as an error and 0 as debug, while 42 lies outside the
  // known levels and falls back to info.
  EXPECT_TRUE(engine.CallStatic<void>("log", {int32_t{3}, "[Sdk] direct error"}).ok());
  EXPECT_TRUE(engine.CallStatic<void>("log", {int32_t{0}, "[Sdk] direct debug"}).ok());
  EXPECT_TRUE(engine.CallStatic<void>("log", {int32_t{42}, "[Sdk] odd level"}).ok());
  // What an SDK's caught exception usually becomes.
  EXPECT_TRUE(FindOrFail("java.lang.Thread").CallStatic<void>("dumpStack").ok());

  using L = platform::LogLevel;
  // Picks out the marked lines, so the stack dump above and other log output do not disturb the
  // exact comparison.
  std::vector<std::pair<L, std::string>> sdkLines;
  for (const auto& l : lines.Lines())
    if (l.text.starts_with("[Sdk]")) sdkLines.emplace_back(l.level, l.text);
  EXPECT_EQ(sdkLines, (std::vector<std::pair<L, std::string>>{
                          {L::Info, "[Sdk] first line"},
                          {L::Info, "[Sdk] second line"},
                          {L::Info, "[Sdk] 中文 and a Windows end"},
                          {L::Warning, "[Sdk] trouble"},
                          {L::Error, "[Sdk] direct error"},
                          {L::Debug, "[Sdk] direct debug"},
                          {L::Info, "[Sdk] odd level"},
                      }));
  // dumpStack prints to the error stream, so its first line arrives at that stream's level.
  EXPECT_TRUE(lines.Contains(L::Warning, "java.lang.Exception: Stack trace"));
  // The text must go to the engine log instead of the process's output, not to both.
  EXPECT_EQ(CapturedOutput().find("[Sdk]"), std::string::npos) << CapturedOutput();
  EXPECT_EQ(CapturedOutput().find("Stack trace"), std::string::npos) << CapturedOutput();
}

// ---- the clipboard on Android ----

// Tests that with the Android bridge's hook a copy reaches the host's clipboard class through the
// VM, beside the in-process copy; that a host without the class keeps the copy and says why; and
// that without the hook (the terminal) nothing leaves the process.
TEST_F(JavaTest, OnAndroidACopyGoesThroughTheHostsClipboardClass) {
  using platform::Application::Clipboard;
  namespace AndroidClipboard = platform::AndroidClipboard;
  // Takes the hook away when the test ends, also when an ASSERT returns early, so later tests do
  // not copy through Java.
  struct Unhook {
    ~Unhook() { platform::Application::SetClipboardHook({}); }
  } unhook;
  AndroidClipboard::InstallHook();
  platform::Application::SetClipboard("demo-player-10001");
  platform::Json calls = TakeCalls();
  ASSERT_EQ(calls.size(), 1u) << calls.dump();
  EXPECT_EQ(calls[0]["class"], AndroidClipboard::kJavaClass);
  EXPECT_EQ(calls[0]["method"], "setText");
  EXPECT_EQ(calls[0]["args"], platform::Json::array({"demo-player-10001"}));
  // The in-process copy is kept beside the one handed to Java, so reading it back does not depend
  // on the host.
  EXPECT_EQ(Clipboard(), "demo-player-10001");

  UseBridgeJars(BridgeJars::Demo);  // the demo SDK has no such class
  platform::Application::SetClipboard("p-2");
  EXPECT_EQ(Clipboard(), "p-2");
  EXPECT_TRUE(log.Contains(platform::LogLevel::Warning, "[Clipboard] ")) << "a failure is said";

  // Brings the clipboard class back first, so that the missing call below can only be due to the
  // removed hook.
  UseBridgeJars(BridgeJars::Both);
  platform::Application::SetClipboardHook({});
  platform::Application::SetClipboard("p-3");
  EXPECT_EQ(TakeCalls().size(), 0u);
  EXPECT_EQ(Clipboard(), "p-3");
}

TEST_F(JavaTest, SwappingTheLoaderPresentsOtherClasses) {
  UseBridgeJars(BridgeJars::FallbackOnly);
  // A lookup after the swap must not be answered from a class found through the former loader.
  EXPECT_TRUE(jni::JavaClass::Find(kBridge).error().IsClassNotFound());
  EXPECT_TRUE(jni::JavaClass::Find("com.nimbo.NimboEnginePlugin").ok());
  UseBridgeJars(BridgeJars::None);
  EXPECT_FALSE(jni::JavaClass::Find("com.nimbo.NimboEnginePlugin").ok());
  // The double's other classes are still offered.
  EXPECT_TRUE(jni::JavaClass::Find(kAds).ok());
}

// No VM needed: which libjvm.so a desktop without JAVA_HOME or a configured path loads.
TEST(LibjvmPath, IsTheOpenJdkPackageOfTheCpu) {
  // The left side is the machine name that uname reports and the right side the package path,
  // which uses Debian's names: x86_64 becomes amd64 and ppc64le becomes ppc64el. A machine that is
  // not known, or an empty name, gives an empty path.
  const struct {
    const char* machine;
    const char* path;
  } cases[] = {
      {"x86_64", "/usr/lib/jvm/java-17-openjdk-amd64/lib/server/libjvm.so"},
      {"aarch64", "/usr/lib/jvm/java-17-openjdk-arm64/lib/server/libjvm.so"},
      {"armv7l", "/usr/lib/jvm/java-17-openjdk-armhf/lib/server/libjvm.so"},
      {"i686", "/usr/lib/jvm/java-17-openjdk-i386/lib/server/libjvm.so"},
      {"riscv64", "/usr/lib/jvm/java-17-openjdk-riscv64/lib/server/libjvm.so"},
      {"ppc64le", "/usr/lib/jvm/java-17-openjdk-ppc64el/lib/server/libjvm.so"},
      {"sparc64", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(jni::Jvm::LibjvmPathFor(c.machine), c.path) << c.machine;

  // The build's choice is the package of the CPU it runs on (under an emulator, the emulated one).
  utsname host{};
  // Asks the running system, so the expected path follows the machine the test runs on.
  ASSERT_EQ(uname(&host), 0);
  EXPECT_EQ(jni::Jvm::DefaultLibjvmPath(), jni::Jvm::LibjvmPathFor(host.machine));
}

}  // namespace
}  // namespace ferry::test
