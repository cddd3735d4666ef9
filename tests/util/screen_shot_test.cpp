#include "ferry/util/screen_shot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/game_object.h"
#include "ferry/platform/render/camera.h"
#include "tests/platform/render/render_test_support.h"
#include "tests/support/image_decoders.h"
#include "tests/util/local_time.h"

namespace {

namespace fs = std::filesystem;
using ferry::platform::Color32;
using ferry::platform::Rect;
using ferry::platform::RenderTarget;
using ferry::platform::Texture2D;
using ferry::test::PixelTopDown;
using Clock = std::chrono::system_clock;

// The camera's "world": pixel (x, y from the top) is (x * 4, y * 5 + shift, 50).
class PatternHandler : public ferry::platform::Component, public ferry::platform::PostRenderHandler {
 public:
  void OnRenderImage(RenderTarget&, RenderTarget& dest) override {
    for (int y = 0; y < dest.height(); ++y)
      for (int x = 0; x < dest.width(); ++x) {
        uint8_t* p = dest.row(y) + x * 4;
        p[0] = static_cast<uint8_t>(x * 4);
        p[1] = static_cast<uint8_t>(y * 5 + shift);
        p[2] = 50;
        p[3] = 255;
      }
  }
  int shift = 0;
};

class Owner : public ferry::platform::Component {};

using ferry::test::LocalTime;

class ScreenShotTest : public ferry::test::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    ferry::platform::DeploymentSettings settings;
    settings.androidGalleryRoot = (dir / "DCIM").string() + "/";
    ferry::platform::InstallDeploymentSettings(settings);
    // Each reading of the clock is one millisecond later, so that two saves never share a name.
    SaveImageToGallry::SetClockForTesting([t = LocalTime(2024, 3, 5, 14, 7, 9, 0)]() mutable {
      return t += std::chrono::milliseconds(1);
    });
    auto* object = ferry::platform::GameObject::Create("ShotCamera");
    camera = object->AddComponent<ferry::platform::Camera>();
    pattern = object->AddComponent<PatternHandler>();
    shot = object->AddComponent<ScreenShot>();
    gallery = object->AddComponent<SaveImageToGallry>();
    shot->saveImageToGallry = gallery;
    shot->Init();
    Step();
  }
  void TearDown() override {
    SaveImageToGallry::SetClockForTesting(nullptr);
    ferry::platform::InstallDeploymentSettings({});
    RenderTest::TearDown();
  }

  std::vector<uint8_t> ScreenBytes() {
    return {screen().pixels(), screen().pixels() + static_cast<size_t>(screen().pitch()) * screen().height()};
  }
  // What a capture of the pattern at bottom-left (x, y) should hold.
  Color32 Expected(int x, int y) const {
    return {static_cast<uint8_t>(x * 4), static_cast<uint8_t>((kHeight - 1 - y) * 5 + pattern->shift), 50, 255};
  }
  std::vector<fs::path> Files(const fs::path& folder) const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
    return out;
  }

  ferry::platform::Camera* camera = nullptr;
  PatternHandler* pattern = nullptr;
  ScreenShot* shot = nullptr;
  SaveImageToGallry* gallery = nullptr;
};

// Tests that a rectangle capture holds the camera's picture of that rectangle (bottom-left
// origin, no UI), reaches its action once, and leaves the displayed frame as it would have been.
TEST_F(ScreenShotTest, CameraCaptureTakesTheRectangleWithoutUi) {
  EXPECT_EQ(shot->screenWidth, kWidth);
  EXPECT_EQ(shot->screenHeight, kHeight);
  ASSERT_TRUE(shot->tempRenderTexture);
  EXPECT_FALSE(shot->tempRenderTexture->hasDepth());
  auto plainFrame = ScreenBytes();

  std::vector<std::unique_ptr<Texture2D>> got;
  shot->StartScreenShowRect(Rect{10, 30, 20.9f, 18}, Clock::now(),
                            [&](std::unique_ptr<Texture2D> t) { got.push_back(std::move(t)); }, false);
  EXPECT_TRUE(shot->isNeedRender);
  Step();
  ASSERT_EQ(got.size(), 1u);
  const Texture2D& tex = *got[0];
  EXPECT_EQ(tex.width(), 20);
  EXPECT_EQ(tex.height(), 18);
  EXPECT_EQ(tex.format(), ferry::platform::TextureFormat::RGB24);
  EXPECT_EQ(tex.applyCount(), 0) << "the camera capture does not upload the texture";
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(tex.GetPixel(x, y), Expected(10 + x, 30 + y)) << x << "," << y;
  EXPECT_FALSE(shot->isNeedRender);
  EXPECT_FALSE(shot->processAction);
  EXPECT_EQ(ScreenBytes(), plainFrame);
  Step();
  EXPECT_EQ(got.size(), 1u);
  EXPECT_FALSE(fs::exists(data() / ScreenShot::homePic));
}

// Tests that of two rectangle requests before a frame only the second is captured and only its
// action is called.
TEST_F(ScreenShotTest, TwoRectRequestsInOneFrameCaptureOnlyTheSecond) {
  int firstCalls = 0;
  std::unique_ptr<Texture2D> second;
  shot->StartScreenShowRect(Rect{0, 0, 5, 5}, Clock::now(), [&](std::unique_ptr<Texture2D>) { ++firstCalls; }, false);
  shot->StartScreenShowRect(Rect{3, 4, 7, 2}, Clock::now(), [&](std::unique_ptr<Texture2D> t) { second = std::move(t); },
                            false);
  StepFrames(2);
  EXPECT_EQ(firstCalls, 0);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->width(), 7);
  EXPECT_EQ(second->height(), 2);
  EXPECT_EQ(second->GetPixel(0, 0), Expected(3, 4));
}

// Tests that a capture without an action and without saving produces nothing and leaves the
// frame unchanged.
TEST_F(ScreenShotTest, CaptureWithoutActionAndWithoutSavingProducesNothing) {
  auto plainFrame = ScreenBytes();
  shot->StartScreenShowRect(Rect{0, 0, 8, 8}, Clock::now(), nullptr, false);
  Step();
  EXPECT_FALSE(shot->isNeedRender);
  EXPECT_EQ(ScreenBytes(), plainFrame);
  EXPECT_FALSE(fs::exists(data() / ScreenShot::homePic));
  EXPECT_TRUE(Files(data()).empty());
}

// Tests that a saved camera capture is a JPEG named by the time mark plus "_0" in homePic, and
// that TakeScreenShotWithoutUI reuses the last rectangle and time mark (replacing that file).
TEST_F(ScreenShotTest, SavedCaptureIsAJpegNamedByTheTimeMark) {
  auto mark = LocalTime(2024, 3, 5, 14, 7, 9, 123400);
  shot->StartScreenShowRect(Rect{8, 4, 16, 12}, mark, nullptr, true);
  Step();
  fs::path file = data() / "homePic" / "202403051407091234_0.jpg";
  ASSERT_TRUE(fs::exists(file));
  auto img = ferry::test::DecodeJpegWithDjpeg(file);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 16);
  EXPECT_EQ(img->height, 12);
  // The top-left of the rectangle (x 8, y 15 from the bottom).
  EXPECT_NEAR(img->At(2, 2, 0), Expected(10, 13).r, 12);
  EXPECT_NEAR(img->At(2, 2, 1), Expected(10, 13).g, 12);

  pattern->shift = 20;
  shot->TakeScreenShotWithoutUI();
  Step();
  EXPECT_EQ(Files(data() / "homePic").size(), 1u);
  img = ferry::test::DecodeJpegWithDjpeg(file);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 16);
  EXPECT_NEAR(img->At(2, 2, 1), Expected(10, 13).g, 12) << "the file holds the newer capture";
}

// Tests the chosen behaviour for a capture armed before any rectangle: the camera's whole
// picture, saved under the time mark of Init.
TEST_F(ScreenShotTest, EmptyRectangleCapturesTheWholePicture) {
  std::unique_ptr<Texture2D> got;
  shot->StartScreenShot([&](std::unique_ptr<Texture2D> t) { got = std::move(t); }, true);
  Step();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->width(), kWidth);
  EXPECT_EQ(got->height(), kHeight);
  EXPECT_EQ(got->GetPixel(kWidth - 1, kHeight - 1), Expected(kWidth - 1, kHeight - 1));
  auto files = Files(data() / "homePic");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string().substr(0, 14), "20240305140709");
  EXPECT_EQ(files[0].filename().string().substr(18), "_0.jpg");
}

// Tests the rectangle capture of the finished screen: the UI is in it, and the ".jpg" file in
// homePic (no "_0") holds PNG bytes of the rectangle; the task ends a frame later.
TEST_F(ScreenShotTest, RectCaptureOfTheFinishedScreenSavesPngBytes) {
  auto mark = LocalTime(2025, 12, 31, 23, 59, 59, 999999);
  auto* owner = ferry::platform::GameObject::Create("owner")->AddComponent<Owner>();
  auto task = owner->StartCoroutine(shot->TaskScreenShotWithRectCo(Rect{4, 36, 10, 12}, mark));
  Step();
  fs::path file = data() / "homePic" / "202512312359599999.jpg";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_TRUE(task.Running());
  Step();
  EXPECT_FALSE(task.Running());
  ASSERT_TRUE(ferry::test::HasPngSignature(ferry::test::ReadFile(file)));
  auto img = ferry::test::DecodePngWithPython(file);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->width, 10);
  ASSERT_EQ(img->height, 12);
  // Rows 36..47 from the bottom: the top 8 screen rows are the UI's green, then the pattern.
  for (int y = 0; y < 12; ++y) {
    Color32 want = y < 8 ? ferry::test::kGreen32 : Expected(4, 47 - y);
    EXPECT_EQ(img->At(0, y, 0), want.r) << y;
    EXPECT_EQ(img->At(0, y, 1), want.g) << y;
  }
}

// Tests that a second TakeScreenShotWithUI stops the first task: one gallery save, of the whole
// screen with its UI, and only the second task's actions run.
TEST_F(ScreenShotTest, WithUiTaskStartedTwiceSavesOnce) {
  int recover1 = 0, success1 = 0, recover2 = 0, success2 = 0;
  shot->TakeScreenShotWithUI([&] { ++recover1; }, [&] { ++success1; });
  Step();
  shot->TakeScreenShotWithUI([&] { ++recover2; }, [&] { ++success2; });
  fs::path folder = dir / "DCIM" / "GLENMARSH";
  ASSERT_TRUE(RunUntil([&] { return success2 > 0; }));
  ASSERT_TRUE(RunUntil([&] { return !Files(folder).empty(); }));
  StepFrames(5);
  EXPECT_EQ(recover1, 0);
  EXPECT_EQ(success1, 0);
  EXPECT_EQ(recover2, 1);
  EXPECT_EQ(success2, 1);
  EXPECT_FALSE(shot->saveCo.Running());
  EXPECT_TRUE(log.Contains("成功存到本地"));
  auto files = Files(folder);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".png");
  EXPECT_EQ(ferry::test::ReadFile(files[0]), ferry::test::ReadFile(data() / "ShareShot.png"));
  auto img = ferry::test::DecodePngWithPython(files[0]);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, kWidth);
  EXPECT_EQ(img->height, kHeight);
  EXPECT_EQ(img->At(0, 0, 1), 255) << "the UI is in the picture";
}

// Tests that without a gallery component the with-UI task ends once the screenshot exists, with a
// warning and without calling successAction.
TEST_F(ScreenShotTest, WithUiTaskWithoutGallerySkipsSuccess) {
  shot->saveImageToGallry = nullptr;
  int success = 0;
  shot->TakeScreenShotWithUI(nullptr, [&] { ++success; });
  ASSERT_TRUE(RunUntil([&] { return !shot->saveCo.Running(); }));
  EXPECT_EQ(success, 0);
  EXPECT_TRUE(log.Contains(ferry::platform::LogLevel::Warning, "saveImageToGallry is not set"));
  EXPECT_FALSE(fs::exists(dir / "DCIM"));
}

// Tests that the with-UI task polls, logging each miss, while the screenshot never appears (no
// render system), and ends with its component.
TEST_F(ScreenShotTest, WithUiTaskPollsUntilStopped) {
  ferry::platform::RenderSystem::Uninstall();
  int recover = 0, success = 0;
  shot->TakeScreenShotWithUI([&] { ++recover; }, [&] { ++success; });
  StepFrames(6);
  EXPECT_TRUE(log.Contains(ferry::platform::LogLevel::Error, "no render system"));
  EXPECT_EQ(log.Count("成功存到本地"), 1u);
  std::string missing = "不存在文件" + (data() / "ShareShot.png").string();
  EXPECT_GE(log.Count(missing), 4u);
  EXPECT_EQ(recover, 1);
  ferry::platform::Destroy(shot);
  Step();
  size_t misses = log.Count(missing);
  StepFrames(3);
  EXPECT_EQ(log.Count(missing), misses);
  EXPECT_EQ(success, 0);
}

// Tests that a file-system error while saving ends the capture and the rectangle task with an
// error in the log, without the action, and with the frame still showing the camera picture.
TEST_F(ScreenShotTest, FileSystemErrorsEndTheCapture) {
  ferry::test::WriteFile(data() / "homePic", "a file where the folder should be");
  auto plainFrame = ScreenBytes();
  int calls = 0;
  shot->StartScreenShowRect(Rect{0, 0, 4, 4}, Clock::now(), [&](std::unique_ptr<Texture2D>) { ++calls; }, true);
  Step();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(ScreenBytes(), plainFrame);
  EXPECT_TRUE(log.Contains(ferry::platform::LogLevel::Error, "ScreenShot.SavePicToPersistant"));

  log.Clear();
  auto* owner = ferry::platform::GameObject::Create("owner")->AddComponent<Owner>();
  auto task = owner->StartCoroutine(shot->TaskScreenShotWithRectCo(Rect{0, 0, 4, 4}, Clock::now()));
  Step();
  EXPECT_FALSE(task.Running());
  EXPECT_TRUE(log.Contains(ferry::platform::LogLevel::Error, "ScreenShot.SavePicToPersistant"));
  EXPECT_FALSE(log.Contains("threw"));
}

}  // namespace
