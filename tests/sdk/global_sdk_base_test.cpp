/*
 * Drives GlobalSDKBase through a small adapter that fills in the overrides and opens two base
 * members to the test. One adapter on one game object goes through the inherited defaults in turn:
 * fixed values, offsets from the screen configuration, exceptions, log lines and the font event.
 * The application configuration is shared state, so it is saved first and put back last.
 */
#include "ferry/sdk/facade/global_sdk_base.h"

#include <gtest/gtest.h>

#include "ferry/platform/application.h"
#include "ferry/platform/game_object.h"
#include "tests/support/engine_fixture.h"

namespace Framework::Adapter::GlobalSDK {
namespace {

class TestAdapter : public GlobalSDKBase {
 public:
  std::string UID() const override { return uid_; }
  std::string GetCgi() override { return "cgi"; }
  std::string GetPUID() override { return "puid"; }
  using GlobalSDKBase::CallGeneralVuskSDK;
  using GlobalSDKBase::OnSetLoadedFont;

 protected:
  void SetUID(const std::string& uid) override { uid_ = uid; }

 private:
  std::string uid_;
};

class GlobalSDKBaseTest : public ferry::test::EngineTest {};

TEST_F(GlobalSDKBaseTest, DefaultsLoggingAndSafeArea) {
  // The checks are EXPECTs, so a failed one still lets the test run on to the restore at the end.
  auto saved = ferry::platform::Application::config();
  auto config = saved;
  config.screenHeight = 2000;
  // Top offset is what lies above the safe area, 2000 - (60 + 1800) = 140; bottom offset is its y,
  // 60.
  config.safeArea = {0, 60, 1080, 1800};
  ferry::platform::Application::Configure(config);

  auto* adapter = ferry::platform::GameObject::Create("Sdk")->AddComponent<TestAdapter>();
  EXPECT_EQ(adapter->EnvPlatform(), "Unknow ");
  EXPECT_EQ(GlobalSDKBase::EnvPlatform_Android, "Andorid");
  EXPECT_EQ(adapter->GetUITopOffset(), 140.0f);
  EXPECT_EQ(adapter->GetUIBottomOffset(), 60.0f);
  EXPECT_EQ(adapter->GetMobile(), "");
  EXPECT_THROW(adapter->GetPlatform(), NotImplementedError);
  EXPECT_THROW(adapter->Logout(nullptr, nullptr), NotImplementedError);

  adapter->LaunchCustomer();
  EXPECT_TRUE(log.Contains("GlobalSDKBase LaunchCustomer"));
  adapter->OnInit();
  EXPECT_TRUE(log.Contains("TestAdapter  OnInit @Sdk (TestAdapter)"));
  bool called = false;
  adapter->CallGeneralVuskSDK("fn", "{}", [&](const std::string&) { called = true; }, nullptr);
  EXPECT_TRUE(log.Contains("TestAdapter CallGeneralVuskSDK fn {}"));
  EXPECT_FALSE(called);

  std::string fontName;
  int token = adapter->OnLoadedFontEvent.Add([&](const std::shared_ptr<Font>& f) { fontName = f->name; });
  adapter->OnSetLoadedFont(std::make_shared<Font>(Font{"Noto"}));
  EXPECT_EQ(fontName, "Noto");
  EXPECT_TRUE(log.Contains("WebglFont OnSetLoadedFont Noto"));
  // The listener holds a reference to the local fontName, so it must not outlive this test body.
  adapter->OnLoadedFontEvent.Remove(token);
  adapter->UnloadFont();
  EXPECT_EQ(adapter->loadedFont(), nullptr);

  ferry::platform::Application::Configure(saved);
}

}  // namespace
}  // namespace Framework::Adapter::GlobalSDK
