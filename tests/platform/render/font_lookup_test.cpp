// The UI's default font: fontconfig's face for Chinese, or the file the settings name.

#include "ferry/platform/render/sdl/font_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/log.h"

namespace ferry::platform {
namespace {

// The settings, or nothing with the error's text in *error.
std::optional<ferry::platform::DeploymentSettings> ParseOr(std::string_view text, std::string* error) {
  auto s = ferry::platform::DeploymentSettings::Parse(text);
  if (!s) {
    *error = s.error().text;
    return std::nullopt;
  }
  return std::move(*s);
}

class FontLookupTest : public ::testing::Test {
 protected:
  void TearDown() override { InstallDeploymentSettings(DeploymentSettings{}); }
  void UseFontFile(const std::string& file) {
    DeploymentSettings s;
    s.fontFile = file;
    InstallDeploymentSettings(std::move(s));
  }
  LogCapture log;
};

// Tests that a readable fontFile wins, and that an unreadable one, or none, falls back to the
// fontconfig face that covers Chinese.
TEST_F(FontLookupTest, SettingsOverrideTheSystemFont) {
  FontFace system = DefaultUiFont();
  ASSERT_FALSE(system.file.empty()) << "no CJK font (fonts-noto-cjk)";
  EXPECT_NE(system.file.find("CJK"), std::string::npos) << system.file;

  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (std::filesystem::exists(dejavu)) {
    UseFontFile(dejavu);
    EXPECT_EQ(DefaultUiFont(), (FontFace{dejavu, 0}));
  }
  UseFontFile("/nonexistent/font.ttf");
  EXPECT_EQ(DefaultUiFont(), system);
  EXPECT_TRUE(log.Contains("fontFile /nonexistent/font.ttf is not a readable file"));
  std::string why;
  EXPECT_FALSE(ParseOr(R"({"fontFile": 42})", &why));
  EXPECT_NE(why.find("fontFile"), std::string::npos) << why;
}

}  // namespace
}  // namespace ferry::platform
