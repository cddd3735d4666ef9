#pragma once
// Shared pieces of the render tests: an installed offscreen render system and pixel helpers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ferry/platform/application.h"
#include "ferry/platform/render/camera.h"
#include "ferry/platform/render/display.h"
#include "ferry/platform/render/render_system.h"
#include "ferry/platform/render/render_target.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"

namespace ferry::test {

inline platform::Color32 PixelTopDown(const platform::RenderTarget& t, int x, int y) {
  const uint8_t* p = t.row(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

inline std::string Describe(platform::Color32 c) {
  return '(' + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
         std::to_string(c.a) + ")";
}

// Paints one opaque rectangle (top-down coordinates) over the screen: the stand-in for the UI.
class RectPainter : public platform::UiPainter {
 public:
  RectPainter(int x, int y, int w, int h, platform::Color c) : x_(x), y_(y), w_(w), h_(h), c_(c) {}
  void Paint(platform::RenderTarget& screen) override {
    ++paints;
    screen.FillTopDown(x_, y_, w_, h_, c_);
  }
  int paints = 0;

 private:
  int x_, y_, w_, h_;
  platform::Color c_;
};

// An engine with an offscreen render system and a data folder of its own.
class RenderTest : public EngineTest {
 protected:
  static constexpr int kWidth = 64;
  static constexpr int kHeight = 48;

  void SetUp() override {
    EngineTest::SetUp();
    platform::ApplicationConfig config;
    config.dataPath = (dir / "data").string();
    std::filesystem::create_directories(config.dataPath);
    platform::Application::Configure(config);
    render = &platform::RenderSystem::Install(display, &painter);
  }
  void TearDown() override {
    platform::RenderSystem::Uninstall();
    EngineTest::TearDown();
    platform::Application::Configure({});
  }
  platform::RenderTarget& screen() { return render->screen(); }
  std::filesystem::path data() const { return dir / "data"; }

  TempDir dir;
  platform::OffscreenDisplay display{kWidth, kHeight};
  // The "UI": a green bar over the top 8 rows.
  RectPainter painter{0, 0, kWidth, 8, platform::Color{0, 1, 0, 1}};
  platform::RenderSystem* render = nullptr;
};

inline const platform::Color kRed{1, 0, 0, 1};
inline const platform::Color32 kRed32{255, 0, 0, 255};
inline const platform::Color32 kGreen32{0, 255, 0, 255};

}  // namespace ferry::test
