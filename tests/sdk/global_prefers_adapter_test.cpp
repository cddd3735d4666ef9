#include "ferry/sdk/facade/global_prefers_adapter.h"

#include <gtest/gtest.h>

#include "ferry/platform/application.h"
#include "ferry/platform/log.h"
#include "ferry/platform/preferences.h"
#include "tests/support/temp_dir.h"

namespace Framework::Adapter::GlobalSDK {
namespace {

using ferry::platform::Application::Configure;

TEST(GlobalPrefersAdapter, StoresEachTypeWithDefaultsWhenAbsentAndSurvivesARestart) {
  ferry::platform::Log::SetConsoleEnabled(false);
  ferry::test::TempDir dir;
  ferry::platform::ApplicationConfig config;
  config.dataPath = dir.str();
  Configure(config);
  ferry::platform::Preferences::Reload();

  EXPECT_FALSE(GlobalPrefersAdapter::Prefers_HasKey("locallanguage"));
  EXPECT_EQ(GlobalPrefersAdapter::GetPrefers_Int("count"), 0);
  EXPECT_EQ(GlobalPrefersAdapter::GetPrefers_Float("volume"), 0.0f);
  EXPECT_EQ(GlobalPrefersAdapter::GetPrefers_String("locallanguage"), "");

  GlobalPrefersAdapter::SetPrefers_String("locallanguage", "CN");
  GlobalPrefersAdapter::SetPrefers_Int("count", -3);
  GlobalPrefersAdapter::SavePrefers_Float("volume", 0.75f);

  ferry::platform::Preferences::Reload();  // as after a restart of the app
  EXPECT_TRUE(GlobalPrefersAdapter::Prefers_HasKey("locallanguage"));
  EXPECT_EQ(GlobalPrefersAdapter::GetPrefers_String("locallanguage"), "CN");
  EXPECT_EQ(GlobalPrefersAdapter::GetPrefers_Int("count"), -3);
  EXPECT_EQ(GlobalPrefersAdapter::GetPrefers_Float("volume"), 0.75f);
  // Another type than the stored one reads as absent.
  EXPECT_EQ(GlobalPrefersAdapter::GetPrefers_Int("locallanguage"), 0);
  EXPECT_EQ(GlobalPrefersAdapter::GetPrefers_String("count"), "");

  Configure({});
  ferry::platform::Preferences::Reload();
}

}  // namespace
}  // namespace Framework::Adapter::GlobalSDK
