// The window front-end in a real window: an Xvfb server of the test's own, the SDL window's event
// pump, and a screenshot through the render system's capture.

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ferry/launch/launcher_scenes.h"
#include "ferry/platform/application.h"
#include "ferry/platform/render/render_system.h"
#include "ferry/platform/render/sdl/sdl_ui_painter.h"
#include "ferry/platform/render/sdl/sdl_window.h"
#include "ferry/platform/startup_logo.h"
#include "ferry/platform/ui/rect_transform.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "ferry/ui/hot_update_form.h"
#include "ferry/ui/popout_hint_form.h"
#include "ferry/ui/window_front_end.h"

// Last: X11's headers define macros (None, Bool...) that clash with the ones above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace ferry::test {
namespace {

using namespace Framework::Inner;

// An Xvfb that picks a free display number and says which (-displayfd) once it accepts clients.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (access("/usr/bin/Xvfb", X_OK) != 0 || pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                          "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    bool spawned = posix_spawn(&pid_, "/usr/bin/Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (!spawned) {
      pid_ = 0;
      close(fds[0]);
      return;
    }
    // Waits for the server's word; the bound only keeps a broken server from hanging the test.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 60000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

class WindowXvfbTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (xvfb.display().empty()) GTEST_SKIP() << "no Xvfb (install xvfb)";
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    platform::ApplicationConfig app;
    app.dataPath = dir.str();
    platform::Application::Configure(app);
    platform::StartupLogo::Rearm();
    std::string why;
    // Software: the GL drivers an X server offers differ from machine to machine.
    window = platform::SdlWindow::Open("ferry test", 800, 450, &why, platform::SdlWindow::RendererKind::Software);
    ASSERT_TRUE(window) << why;
    platform::RenderSystem::Install(*window, &painter);
    frontEnd = std::make_unique<WindowFrontEnd>(WindowFrontEnd::DialogAnswer::Ask, window.get(), &painter);
    engine().AddSystem(frontEnd.get());
  }
  void TearDown() override {
    if (frontEnd) engine().RemoveSystem(frontEnd.get());
    platform::RenderSystem::Uninstall();
    EngineTest::TearDown();
    window.reset();
  }
  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

  Xvfb xvfb;
  TempDir dir;
  platform::SdlUiPainter painter;
  std::unique_ptr<platform::SdlWindow> window;
  std::unique_ptr<WindowFrontEnd> frontEnd;
};

// Tests a real window from its start-up logo to a screenshot: the logo stays until asked off, the
// captured PNG has the window's size and the half-full bar, Enter from the event queue confirms
// the dialog, and closing the window quits the way the system does.
TEST_F(WindowXvfbTest, ShowsTheScreensAndCapturesThem) {
  BuildLauncherScreens();
  HotUpdateForm::Instance()->SetProgress(0.5f);
  StepFrames(2);
  EXPECT_TRUE(window->showingStartupLogo()) << "nobody asked the logo off yet";
  platform::StartupLogo::RequestStop();
  Step();
  EXPECT_FALSE(window->showingStartupLogo());

  int w = window->width(), h = window->height();
  ASSERT_TRUE(platform::RenderSystem::Current()->CaptureScreenshot("window.png"));
  auto file = dir / "window.png";
  ASSERT_TRUE(RunUntil([&] { return std::filesystem::exists(file); }, 60));
  SDL_Surface* loaded = IMG_Load(file.c_str());
  ASSERT_NE(loaded, nullptr) << IMG_GetError();
  SDL_Surface* shot = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->w, w);
  EXPECT_EQ(shot->h, h);
  auto bar = platform::ScreenRectOf(HotUpdateForm::Instance()->progressBarImg->gameObject(), w, h);
  ASSERT_TRUE(bar);
  int row = h - 1 - static_cast<int>(bar->y + bar->height / 2), filled = 0;
  auto* px = static_cast<const uint8_t*>(shot->pixels) + row * shot->pitch;
  for (int x = 0; x < w; ++x) filled += px[x * 4] == 64 && px[x * 4 + 1] == 156 && px[x * 4 + 2] == 255;
  SDL_FreeSurface(shot);
  EXPECT_NEAR(filled, bar->width / 2, 2);

  bool confirmed = false;
  PopoutHintForm::Instance()->Show("确认?", "好", "不", [&] { confirmed = true; }, [] {}, true);
  Step();
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_RETURN;
  Push(key);
  Step();
  EXPECT_TRUE(confirmed);

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Push(quit);
  Step();
  EXPECT_TRUE(engine().QuitRequested());
  EXPECT_EQ(engine().ExitStatus(), WindowFrontEnd::kClosedStatus);
}

// What the X server shows at (x, y) of the window (top-down), as 0xRRGGBB.
unsigned long ServerPixel(SDL_Window* window, int x, int y) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return ~0ul;
  XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return ~0ul;
  unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return pixel;
}

// Tests that a frame presented with its changed rectangles reaches the X server in them, that
// what was not reported is not sent, and that after the window is uncovered all of the next
// frame is sent even when nothing in it changed.
// Tests that while the window runs the copy button puts the player id on the X server's
// clipboard, and that once the window is gone a copy stays in the process.
TEST_F(WindowXvfbTest, TheCopyButtonPutsThePlayerIdOnTheSystemClipboard) {
  BuildLauncherScreens();
  HotUpdateForm::Instance()->puidText->text = "demo-player-10001";
  HotUpdateForm::Instance()->OnClickCopyBtn();
  ASSERT_TRUE(SDL_HasClipboardText());
  char* text = SDL_GetClipboardText();
  EXPECT_STREQ(text, "demo-player-10001");
  SDL_free(text);
  EXPECT_EQ(platform::Application::Clipboard(), "demo-player-10001");

  engine().RemoveSystem(frontEnd.get());
  frontEnd.reset();
  platform::RenderSystem::Uninstall();
  window.reset();
  platform::Application::SetClipboard("after the window");
  EXPECT_EQ(platform::Application::Clipboard(), "after the window");
  EXPECT_FALSE(log.Contains("[Clipboard]")) << "no call reached an SDL that has quit";
}

TEST_F(WindowXvfbTest, PresentsTheChangedRectanglesToTheServer) {
  platform::StartupLogo::RequestStop();
  int w = window->width(), h = window->height();
  ASSERT_GT(w, 320);
  ASSERT_GT(h, 240);
  SDL_Window* sdl = SDL_GetWindowFromID(1);
  ASSERT_NE(sdl, nullptr);
  platform::RenderTarget frame(w, h, false);
  frame.Clear({0, 0, 1, 1});
  window->PresentChanged(frame, {{0, 0, w, h}});
  EXPECT_EQ(ServerPixel(sdl, 10, 10), 0x0000fful);

  frame.FillTopDown(100, 50, 40, 30, {1, 1, 0, 1});
  frame.FillTopDown(300, 200, 10, 10, {1, 0, 0, 1});  // changed, but not said so
  window->PresentChanged(frame, {{100, 50, 40, 30}});
  EXPECT_EQ(ServerPixel(sdl, 101, 51), 0xffff00ul);
  EXPECT_EQ(ServerPixel(sdl, 139, 79), 0xffff00ul);
  EXPECT_EQ(ServerPixel(sdl, 140, 80), 0x0000fful);
  EXPECT_EQ(ServerPixel(sdl, 305, 205), 0x0000fful) << "only the changed rectangles are sent";

  SDL_Event exposed{};
  exposed.type = SDL_WINDOWEVENT;
  exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
  exposed.window.windowID = SDL_GetWindowID(sdl);
  Push(exposed);
  window->PollEvents();
  window->PresentChanged(frame, {});
  EXPECT_EQ(ServerPixel(sdl, 305, 205), 0xff0000ul) << "an uncovered window gets all of the frame";
}

}  // namespace
}  // namespace ferry::test
