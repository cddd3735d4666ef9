/*
 * Drives the engine frame by frame to check object lookup, component lifecycle, scene loading,
 * messages and the singleton base class. In the scene tests, components append their hook calls to
 * a list owned by the fixture, reached through a global pointer that SetUp sets before a component
 * can awake. The singleton tests count initialisations in a global that SetUp zeroes. Loading and
 * destruction take effect over frames, so the tests step the engine before they look at the
 * outcome.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ferry/platform/engine.h"
#include "ferry/platform/singleton.h"
#include "tests/support/engine_fixture.h"

namespace ferry::platform {
namespace {

// Recorder writes through this without a null check, so it must point at a live list before a
// Recorder awakes.
std::vector<std::string>* g_events = nullptr;

class Recorder : public Component {
 public:
  void Awake() override { g_events->push_back(gameObject()->name() + ".Awake"); }
  void OnEnable() override { g_events->push_back(gameObject()->name() + ".OnEnable"); }
  void Start() override { g_events->push_back(gameObject()->name() + ".Start"); }
  void OnDisable() override { g_events->push_back(gameObject()->name() + ".OnDisable"); }
  void OnDestroy() override { g_events->push_back(gameObject()->name() + ".OnDestroy"); }
};

class SceneTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_events = &events;
  }
  std::vector<std::string> events;
};

// Tests lookup by path and that hooks run once each, in order, for a component added under an
// inactive parent.
TEST_F(SceneTest, PathsActiveFlagsAndLifecycleOrder) {
  GameObject* root = GameObject::Create("Canvas");
  GameObject* bg = GameObject::Create("Bg", root);
  GameObject* bar = GameObject::Create("ProgressBar", bg);
  EXPECT_EQ(root->Find("Bg/ProgressBar"), bar);
  EXPECT_EQ(root->Find("Bg/Missing"), nullptr);
  EXPECT_EQ(engine().FindObject("Canvas/Bg/ProgressBar"), bar);

  bg->SetActive(false);
  bar->AddComponent<Recorder>();
  EXPECT_TRUE(events.empty());  // awakes on first activation
  EXPECT_FALSE(bar->activeInHierarchy());
  // The object's own flag stays true; only the inactive parent keeps it from being active in the
  // hierarchy.
  EXPECT_TRUE(bar->activeSelf());
  bg->SetActive(true);
  Step();
  // Deactivating before the destroy puts OnDisable in the list here, and the exact comparison
  // below shows that destruction does not add a second one.
  bg->SetActive(false);
  Destroy(root);
  EXPECT_EQ(engine().FindObject("ProgressBar"), nullptr);
  Step();
  EXPECT_EQ(events, (std::vector<std::string>{"ProgressBar.Awake", "ProgressBar.OnEnable", "ProgressBar.Start",
                                              "ProgressBar.OnDisable", "ProgressBar.OnDestroy"}));
}

// Tests that a load whose activation is held leaves the old scene in place, and that releasing it
// swaps scenes in one step while the kept object lives on.
TEST_F(SceneTest, HeldActivationReplacesTheSceneAndKeepsSurvivors) {
  engine().RegisterSceneTemplate("Load", [](Scene&) { GameObject::Create("LoadRoot")->AddComponent<Recorder>(); });
  GameObject::Create("StartRoot")->AddComponent<Recorder>();
  GameObject* keeper = GameObject::Create("Keeper");
  keeper->AddComponent<Recorder>();
  DontDestroyOnLoad(keeper);

  auto op = engine().LoadSceneAsync("Load");
  op->allowSceneActivation = false;
  StepFrames(20);
  EXPECT_FALSE(op->IsDone());
  // Progress waits at 0.9 however many frames pass; the rest belongs to the activation.
  EXPECT_FLOAT_EQ(op->progress(), 0.9f);
  EXPECT_NE(engine().FindObject("StartRoot"), nullptr);

  op->allowSceneActivation = true;
  Step();
  EXPECT_TRUE(op->IsDone());
  EXPECT_EQ(engine().ActiveScene()->name(), "Load");
  EXPECT_EQ(engine().FindObject("StartRoot"), nullptr);
  EXPECT_NE(engine().FindObject("Keeper"), nullptr);
  EXPECT_NE(engine().FindObject("LoadRoot"), nullptr);
  // The two are on Keeper and LoadRoot; the one on StartRoot went with its scene.
  EXPECT_EQ(engine().FindObjectsOfType<Recorder>().size(), 2u);
  // An unregistered scene name gives a null operation, so callers must check before using it.
  EXPECT_EQ(engine().LoadSceneAsync("Nope"), nullptr);
}

// Tests that a component made from its registered name is found by its C++ type, and that an
// unknown name yields null.
TEST_F(SceneTest, ComponentsByRegisteredTypeName) {
  engine().RegisterComponentType<Recorder>("Recorder");
  GameObject* o = GameObject::Create("Made");
  EXPECT_NE(o->AddComponent("Recorder"), nullptr);
  EXPECT_NE(o->GetComponent<Recorder>(), nullptr);
  EXPECT_EQ(o->AddComponent("Unknown"), nullptr);
}

// Tests that a message hands its text unchanged to the handler of that name, and that one without
// a handler only logs a warning.
TEST_F(SceneTest, MessagesReachNamedHandlers) {
  auto* r = GameObject::Create("NimboManager")->AddComponent<Recorder>();
  std::string got;
  r->RegisterMessageHandler("OnInit", [&](const std::string& p) { got = p; });
  engine().FindObject("NimboManager")->SendMessage("OnInit", "{\"a\":1}");
  EXPECT_EQ(got, "{\"a\":1}");
  engine().FindObject("NimboManager")->SendMessage("Other", "");
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "has no receiver"));
}

}  // namespace
}  // namespace ferry::platform

namespace Framework::Inner {
namespace {

using ferry::platform::Engine;
using ferry::platform::GameObject;

int g_initialised = 0;
class Probe : public Singleton<Probe> {
 protected:
  // The base hook runs before the question is asked, and a duplicate adds nothing to the count.
  void Awake() override {
    Singleton<Probe>::Awake();
    if (IsTheInstance()) ++g_initialised;
  }
};

// Asks for the instance from within its own Awake, while the outer Instance() call is still
// creating it.
class Nested : public Singleton<Nested> {
 protected:
  void Awake() override {
    Singleton<Nested>::Awake();
    seenInAwake = Instance();
  }

 public:
  Nested* seenInAwake = nullptr;
};

class SingletonTest : public ferry::test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_initialised = 0;
  }
};

// Tests that the first request creates the object in the persistent scene and the second reuses
// it, with one log line in total.
TEST_F(SingletonTest, CreatedOnceWhenNoSceneHoldsOne) {
  Probe* a = Probe::Instance();
  Probe* b = Probe::Instance();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->gameObject()->name(), "(singleton) Probe");
  EXPECT_EQ(a->gameObject()->scene(), engine().PersistentScene());
  EXPECT_EQ(g_initialised, 1);
  EXPECT_EQ(log.Count("[Singleton] An instance of Probe is needed in the scene, so '(singleton) Probe' was "
                      "created with DontDestroyOnLoad."),
            1u);
}

// Tests that the inner request gets the object under construction instead of starting another
// creation.
TEST_F(SingletonTest, NestedInstanceDuringCreationMakesNoSecondObject) {
  Nested* n = Nested::Instance();
  EXPECT_EQ(n->seenInAwake, n);
  EXPECT_EQ(engine().FindObjectsOfType<Nested>().size(), 1u);
  EXPECT_EQ(log.Count("was created with DontDestroyOnLoad"), 1u);
}

TEST_F(SingletonTest, DuplicateInALaterSceneDestroysItself) {
  engine().RegisterSceneTemplate("Second", [](ferry::platform::Scene&) {
    GameObject::Create("Dup")->AddComponent<Probe>();
  });
  GameObject::Create("First")->AddComponent<Probe>();
  // Adopts the component already placed on "First", which then outlives the load of the second
  // scene.
  Probe* first = Probe::Instance();
  engine().LoadScene("Second");
  Step();
  EXPECT_EQ(Probe::Instance(), first);
  EXPECT_EQ(engine().FindObject("Dup"), nullptr);
  EXPECT_EQ(g_initialised, 1);
}

// Skips the base hook, so scenes can hold two of it.
class Careless : public Singleton<Careless> {
 protected:
  void Awake() override {}
};

// Tests that with two present, Instance() logs an error and returns the earlier one, but destroys
// neither.
TEST_F(SingletonTest, TwoInTheScenesLogsTheErrorAndUsesTheFirst) {
  Careless* first = GameObject::Create("A")->AddComponent<Careless>();
  GameObject::Create("B")->AddComponent<Careless>();
  EXPECT_EQ(Careless::Instance(), first);
  EXPECT_TRUE(log.Contains(ferry::platform::LogLevel::Error,
                           "[Singleton] Something went really wrong  - there should never be more than 1 "
                           "singleton! Reopening the scene might fix it."));
  EXPECT_EQ(engine().FindObjectsOfType<Careless>().size(), 2u);
}

}  // namespace
}  // namespace Framework::Inner
