#include "ferry/platform/render/render_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ferry/platform/game_object.h"
#include "ferry/platform/render/graphics.h"
#include "ferry/platform/render/texture.h"
#include "tests/platform/render/render_test_support.h"
#include "tests/support/image_decoders.h"

namespace ferry::test {
namespace {

namespace fs = std::filesystem;
using platform::Camera;
using platform::Color;
using platform::Color32;
using platform::GameObject;
using platform::RenderTarget;

std::vector<std::string>* g_events = nullptr;
void Note(const std::string& e) {
  if (g_events) g_events->push_back(e);
}

// Records what it sees and passes the picture on unchanged.
class SeeingHandler : public platform::Component, public platform::PostRenderHandler {
 public:
  void Update() override { Note("update"); }
  void OnRenderImage(RenderTarget& src, RenderTarget& dest) override {
    Note("post-render");
    seenTopLeft = PixelTopDown(src, 0, 0);
    seenSize = {src.width(), src.height()};
    platform::Graphics::Blit(src, dest);
  }
  Color32 seenTopLeft;
  std::pair<int, int> seenSize;
};

// Fills dest with one colour whatever it is given: shows that its output, not its input, goes on.
class FillHandler : public platform::Component, public platform::PostRenderHandler {
 public:
  explicit FillHandler(Color c) : color(c) {}
  void OnRenderImage(RenderTarget& src, RenderTarget& dest) override {
    seen = PixelTopDown(src, 0, 0);
    dest.Clear(color);
  }
  Color color;
  Color32 seen;
};

class EventDisplay : public platform::OffscreenDisplay {
 public:
  using OffscreenDisplay::OffscreenDisplay;
  void Present(const RenderTarget& screen) override {
    Note("present");
    OffscreenDisplay::Present(screen);
  }
};

class EventPainter : public RectPainter {
 public:
  using RectPainter::RectPainter;
  void Paint(RenderTarget& screen) override {
    Note("paint");
    RectPainter::Paint(screen);
  }
};

class EventSystem : public platform::FrameSystem {
 public:
  void Tick(double) override { Note("system"); }
};

class Owner : public platform::Component {};

// Coroutines take what they use as parameters: a capturing lambda would be gone by their first wait.
platform::FrameTask ReadScreenAtEndOfFrame(Color32* topLeft, Color32* belowUi) {
  for (;;) {
    Note("task");
    co_await platform::WaitForEndOfFrame{};
    Note("end-of-frame");
    auto& s = platform::RenderSystem::Current()->screen();
    *topLeft = PixelTopDown(s, 0, 0);
    *belowUi = PixelTopDown(s, 0, 20);
    co_await platform::NextFrame{};
  }
}

platform::FrameTask CountEndOfFrames(int* count) {
  for (;;) {
    co_await platform::WaitForEndOfFrame{};
    ++*count;
  }
}

platform::FrameTask CaptureAtEndOfFrame(std::string path) {
  co_await platform::WaitForEndOfFrame{};
  platform::RenderSystem::Current()->CaptureScreenshot(path);
}

Camera* MakeCamera(const std::string& name, Color background) {
  auto* cam = GameObject::Create(name)->AddComponent<Camera>();
  cam->backgroundColor = background;
  return cam;
}

using RenderSystemTest = RenderTest;

// Tests that one frame runs its phases in the written order: the post-render step sees the
// camera's picture before the UI exists, end-of-frame waiters see the UI drawn, and the display
// presents last.
TEST_F(RenderSystemTest, FrameRunsCamerasThenUiThenEndOfFrameWaitersThenPresents) {
  std::vector<std::string> events;
  g_events = &events;
  EventDisplay events_display(kWidth, kHeight);
  EventPainter ui(0, 0, kWidth, 8, Color{0, 1, 0, 1});
  platform::RenderSystem::Install(events_display, &ui);
  EventSystem system;
  engine().AddSystem(&system);

  Camera* cam = MakeCamera("Main Camera", kRed);
  auto* seeing = cam->gameObject()->AddComponent<SeeingHandler>();
  Color32 atEndOfFrame{}, belowUi{};
  auto* owner = GameObject::Create("owner")->AddComponent<Owner>();
  owner->StartCoroutine(ReadScreenAtEndOfFrame(&atEndOfFrame, &belowUi));
  events.clear();
  Step();  // starts the handler
  events.clear();
  Step();

  engine().RemoveSystem(&system);
  g_events = nullptr;
  EXPECT_EQ(events, (std::vector<std::string>{"update", "task", "system", "post-render", "paint", "end-of-frame",
                                              "present"}));
  EXPECT_EQ(seeing->seenTopLeft, kRed32) << "the post-render step sees the camera's picture, not the UI";
  EXPECT_EQ(seeing->seenSize, (std::pair<int, int>{kWidth, kHeight}));
  EXPECT_EQ(atEndOfFrame, kGreen32) << Describe(atEndOfFrame);
  EXPECT_EQ(belowUi, kRed32) << Describe(belowUi);
  EXPECT_EQ(events_display.presentCount(), 2u);
  EXPECT_EQ(events_display.lastPresented(), &platform::RenderSystem::Current()->screen());
}

// Tests that without an installed render system a camera's post-render step never runs and
// end-of-frame waiters still do.
TEST_F(RenderSystemTest, WithoutRenderSystemNothingRenders) {
  platform::RenderSystem::Uninstall();
  EXPECT_EQ(engine().Renderer(), nullptr);
  Camera* cam = MakeCamera("cam", kRed);
  auto* fill = cam->gameObject()->AddComponent<FillHandler>(kRed);
  int endOfFrames = 0;
  auto* owner = GameObject::Create("owner")->AddComponent<Owner>();
  owner->StartCoroutine(CountEndOfFrames(&endOfFrames));
  StepFrames(3);
  EXPECT_EQ(fill->seen, Color32{}) << "the post-render step ran";
  EXPECT_EQ(endOfFrames, 3);
  EXPECT_EQ(cam->pixelWidth(), platform::Application::screenWidth());
}

// Tests the post-render chain: each handler gets the previous one's output, the last one writes
// the screen, a camera with a target texture leaves the screen alone, and of two cameras the one
// with the greater depth is drawn last.
TEST_F(RenderSystemTest, PostRenderChainAndCameraOrder) {
  Camera* cam = MakeCamera("cam", kRed);
  auto* first = cam->gameObject()->AddComponent<FillHandler>(Color{0, 0, 1, 1});
  auto* second = cam->gameObject()->AddComponent<FillHandler>(Color{1, 1, 0, 1});
  Step();
  EXPECT_EQ(first->seen, kRed32);
  EXPECT_EQ(second->seen, (Color32{0, 0, 255, 255}));
  EXPECT_EQ(PixelTopDown(screen(), 5, 30), (Color32{255, 255, 0, 255}));
  EXPECT_EQ(PixelTopDown(screen(), 5, 2), kGreen32) << "the UI is painted over the cameras";

  RenderTarget target(16, 16, false);
  cam->SetTargetTexture(&target);
  EXPECT_EQ(cam->pixelWidth(), 16);
  Step();
  EXPECT_EQ(PixelTopDown(target, 3, 3), (Color32{255, 255, 0, 255}));
  EXPECT_EQ(PixelTopDown(screen(), 5, 30), (Color32{0, 0, 0, 255})) << "the screen's own clear colour";
  cam->SetTargetTexture(nullptr);

  Camera* back = MakeCamera("back", Color{0, 0, 0, 1});
  Camera* front = MakeCamera("front", Color{0, 1, 1, 1});
  cam->SetEnabled(false);
  back->depth = 5;
  front->depth = 1;
  Step();
  EXPECT_EQ(PixelTopDown(screen(), 5, 30), (Color32{0, 0, 0, 255})) << "depth 5 is drawn after depth 1";
  back->depth = 0;
  Step();
  EXPECT_EQ(PixelTopDown(screen(), 5, 30), (Color32{0, 255, 255, 255}));
}

// Tests that the screen and the cameras follow a change of the display's size at the next frame.
TEST_F(RenderSystemTest, ScreenFollowsTheDisplaySize) {
  Camera* cam = MakeCamera("cam", kRed);
  Step();
  display.Resize(30, 20);
  EXPECT_EQ(cam->pixelWidth(), 30);
  EXPECT_EQ(cam->pixelHeight(), 20);
  Step();
  EXPECT_EQ(screen().width(), 30);
  EXPECT_EQ(screen().height(), 20);
  EXPECT_EQ(PixelTopDown(screen(), 29, 19), kRed32);
}

// Records what the render system tells it about the screen, and paints nothing.
class FramePainter : public platform::UiPainter {
 public:
  void Paint(RenderTarget&) override {}
  std::vector<platform::PixelRect> PaintFrame(RenderTarget&, const Frame& f) override {
    frames.push_back(f);
    return {};
  }
  std::vector<Frame> frames;
};

// Tests what the painter is told the screen holds: to be cleared (and the clear left to it) when
// no camera draws on the screen, kept from its own previous frame only when nothing else drew on
// the screen since; and that the display is told the painter's changes only then.
TEST_F(RenderSystemTest, ThePainterIsToldWhatTheScreenHolds) {
  FramePainter recorder, other;
  render->SetPainter(&recorder);
  Camera* cam = MakeCamera("cam", kRed);
  cam->SetEnabled(false);
  RenderTarget texture(8, 8, false);
  struct Case {
    const char* name;
    std::function<void()> before;
    bool clear, kept;
    Color32 topLeft;  // what the screen shows with a painter that paints nothing
  };
  const Case cases[] = {
      {"first frame", [] {}, true, false, {0, 0, 0, 0}},
      {"nothing drew since", [] {}, true, true, {0, 0, 0, 0}},
      {"a camera draws on the screen", [&] { cam->SetEnabled(true); }, false, false, kRed32},
      {"it draws again", [] {}, false, false, kRed32},
      {"the camera draws into a texture", [&] { cam->SetTargetTexture(&texture); }, true, false, kRed32},
      {"the screen is kept again", [] {}, true, true, kRed32},
      {"the display's size changes", [&] { display.Resize(32, 24); }, true, false, {0, 0, 0, 0}},
      {"another painter painted last", [&] {
         render->SetPainter(&other);
         Step();
         render->SetPainter(&recorder);
       }, true, false, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    size_t seen = recorder.frames.size();
    Step();
    ASSERT_EQ(recorder.frames.size(), seen + 1);
    const platform::UiPainter::Frame& f = recorder.frames.back();
    EXPECT_EQ(f.clear.has_value(), c.clear);
    if (f.clear) {
      EXPECT_EQ(platform::ToColor32(*f.clear), (Color32{0, 0, 0, 255}));
    }
    EXPECT_EQ(f.kept, c.kept);
    EXPECT_EQ(PixelTopDown(screen(), 0, 0), c.topLeft) << "the clear is the painter's";
    // The painter says nothing changed: the display hears so when the screen was kept.
    EXPECT_EQ(display.lastChanged().empty(), c.kept);
  }
  cam->SetTargetTexture(nullptr);
}

// Tests that a painter that knows nothing of kept screens still gets a cleared screen each frame
// and the display hears that all of it changed.
TEST_F(RenderSystemTest, APlainPainterPaintsOnACleanScreen) {
  Step();
  screen().FillTopDown(0, 20, kWidth, 4, kRed);
  Step();
  EXPECT_EQ(PixelTopDown(screen(), 0, 21), (Color32{0, 0, 0, 255}));
  EXPECT_EQ(PixelTopDown(screen(), 0, 0), kGreen32);
  EXPECT_EQ(display.lastChanged(), (std::vector<platform::PixelRect>{{0, 0, kWidth, kHeight}}));
}

// Tests Blit: an exact copy at equal sizes, nearest-pixel scaling otherwise.
TEST(GraphicsTest, BlitCopiesAndScales) {
  RenderTarget src(2, 2, false);
  src.FillTopDown(0, 0, 1, 1, Color{1, 0, 0, 1});
  src.FillTopDown(1, 0, 1, 1, Color{0, 1, 0, 1});
  src.FillTopDown(0, 1, 1, 1, Color{0, 0, 1, 1});
  src.FillTopDown(1, 1, 1, 1, Color{1, 1, 1, 1});
  struct Case {
    int w, h;
  };
  for (Case c : {Case{2, 2}, Case{4, 4}, Case{5, 3}, Case{1, 1}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    RenderTarget dest(c.w, c.h, false);
    platform::Graphics::Blit(src, dest);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        int sx = (2 * x + 1) * 2 / (2 * c.w), sy = (2 * y + 1) * 2 / (2 * c.h);
        EXPECT_EQ(PixelTopDown(dest, x, y), PixelTopDown(src, sx, sy)) << x << "," << y;
      }
  }
}

// ---- screen capture ----

// Tests that a capture asked for during a frame holds that frame's finished screen, UI
// included, as an RGB PNG of the screen's size in the data folder, written in a later frame.
TEST_F(RenderSystemTest, CaptureScreenshotWritesTheFinishedScreenAsPng) {
  MakeCamera("cam", kRed);
  Step();
  ASSERT_TRUE(render->CaptureScreenshot("shot.png"));
  EXPECT_EQ(render->capturesInFlight(), 1);
  EXPECT_FALSE(fs::exists(data() / "shot.png"));
  ASSERT_TRUE(RunUntil([&] { return render->capturesInFlight() == 0; }));
  ASSERT_TRUE(fs::exists(data() / "shot.png"));
  auto img = DecodePngWithPython(data() / "shot.png");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, kWidth);
  EXPECT_EQ(img->height, kHeight);
  EXPECT_EQ(img->channels, 3);
  for (auto [x, y, r, g] : {std::tuple{0, 0, 0, 255}, std::tuple{63, 7, 0, 255}, std::tuple{0, 8, 255, 0},
                            std::tuple{63, 47, 255, 0}}) {
    EXPECT_EQ(img->At(x, y, 0), r) << x << "," << y;
    EXPECT_EQ(img->At(x, y, 1), g) << x << "," << y;
    EXPECT_EQ(img->At(x, y, 2), 0) << x << "," << y;
  }
  for (const auto& e : fs::directory_iterator(data()))
    EXPECT_EQ(e.path().filename(), "shot.png") << "a temporary file was left behind";
}

// Tests that a capture asked for by an end-of-frame waiter is taken in that same frame, and
// that an absolute name is used as given.
TEST_F(RenderSystemTest, CaptureFromAnEndOfFrameWaiterTakesThatFrame) {
  Camera* cam = MakeCamera("cam", kRed);
  auto path = dir / "elsewhere" / "abs.png";
  auto* owner = GameObject::Create("owner")->AddComponent<Owner>();
  owner->StartCoroutine(CaptureAtEndOfFrame(path.string()));
  Step();
  cam->backgroundColor = Color{0, 0, 1, 1};  // later frames are blue
  ASSERT_TRUE(RunUntil([&] { return render->capturesInFlight() == 0; }));
  auto img = DecodePngWithPython(path);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->At(10, 30, 0), 255) << "the capture holds the frame it was asked for in";
}

// Tests the failures of a capture: a refused request and a failing write are logged, nothing
// throws and the frames go on.
TEST_F(RenderSystemTest, CaptureFailuresAreLogged) {
  EXPECT_FALSE(render->CaptureScreenshot(""));
  EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "CaptureScreenshot: the file name is empty"));
  WriteFile(data() / "blocker", "a file where a folder should be");
  ASSERT_TRUE(render->CaptureScreenshot("blocker/shot.png"));
  ASSERT_TRUE(RunUntil([&] { return render->capturesInFlight() == 0; }));
  EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "CaptureScreenshot: could not write"));
  StepFrames(2);
}

}  // namespace
}  // namespace ferry::test
