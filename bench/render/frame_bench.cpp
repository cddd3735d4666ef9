// Frame time of the launcher's progress screen drawn by the window front-end: whole engine frames
// (update, render phase with the UI painter, present) at a chosen size, offscreen or in an SDL
// window with the software renderer.
//
//   ferry-frame-bench [--window] [--size WxH] [--frames N]
//
// Three cases: the bar moving with every text unchanged; the download line changing every frame
// (as while bytes arrive); and the rolling phrase and hint changing every frame too (the worst).

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ferry/launch/launcher_scenes.h"
#include "ferry/platform/application.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/log.h"
#include "ferry/platform/render/render_system.h"
#include "ferry/platform/render/sdl/sdl_ui_painter.h"
#include "ferry/platform/render/sdl/sdl_window.h"
#include "ferry/platform/startup_logo.h"
#include "ferry/ui/hot_update_form.h"

using namespace ferry::platform;
using Framework::Inner::HotUpdateForm;

namespace {

// Times the painter's share of each frame.
class TimedPainter : public UiPainter {
 public:
  // Keeps only a reference, so the inner painter must outlive this wrapper.
  explicit TimedPainter(SdlUiPainter& inner) : inner_(inner) {}
  void Paint(RenderTarget& screen) override { inner_.Paint(screen); }
  // Forwards the call and returns the inner painter's changed rectangles untouched, so the wrapper
  // doesn't alter what gets presented.
  std::vector<PixelRect> PaintFrame(RenderTarget& screen, const Frame& frame) override {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<PixelRect> changed = inner_.PaintFrame(screen, frame);
    last = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return changed;
  }
  // Milliseconds spent in the latest PaintFrame. Each call overwrites it, so it has to be read
  // after every frame.
  double last = 0;

 private:
  SdlUiPainter& inner_;
};

struct Stats {
  double median, p95, mean;
};

// Takes a copy, so sorting leaves the caller's samples in frame order. For 600 samples the median
// is index 300 and p95 is index 570. The list must not be empty; the minimum of 10 frames in main
// ensures that.
Stats Summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms) sum += v;
  return {ms[ms.size() / 2], ms[ms.size() * 95 / 100], sum / ms.size()};
}

}  // namespace

int main(int argc, char** argv) {
  bool windowed = false;
  int w = 1920, h = 1080, frames = 600;
  // An option that takes a value consumes the next argument through ++i. If it comes last with no
  // value, it falls through to the usage message.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--window") windowed = true;
    else if (a == "--size" && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &w, &h);
    else if (a == "--frames" && i + 1 < argc) frames = std::max(10, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "usage: ferry-frame-bench [--window] [--size WxH] [--frames N]\n");
      return 2;
    }
  }
  Log::SetConsoleEnabled(false);
  ApplicationConfig app;
  app.dataPath = "/tmp";
  Application::Configure(app);
  StartupLogo::RequestStop();

  // Both owners are declared outside the branch so that the display pointer stays valid for the
  // rest of main. Only one of them is filled.
  std::unique_ptr<SdlWindow> window;
  std::unique_ptr<OffscreenDisplay> offscreen;
  Display* display = nullptr;
  if (windowed) {
    std::string why;
    window = SdlWindow::Open("ferry frame bench", w, h, &why, SdlWindow::RendererKind::Software);
    if (!window) {
      std::fprintf(stderr, "ferry-frame-bench: no window: %s\n", why.c_str());
      return 1;
    }
    display = window.get();
  } else {
    offscreen = std::make_unique<OffscreenDisplay>(w, h);
    display = offscreen.get();
  }
  SdlUiPainter painter;
  TimedPainter timed(painter);
  // The render system gets the wrapper and not the painter itself, so PaintFrame calls pass
  // through the timer.
  RenderSystem::Install(*display, &timed);
  Engine& engine = Engine::Get();
  Framework::Inner::BuildLauncherScreens();
  HotUpdateForm* form = HotUpdateForm::Instance();
  form->SetPuid("demo-player-10001");
  form->SetHint("正在下载资源 Downloading", false);
  // An untimed first frame, so the initial drawing of the screen doesn't count towards the first
  // case.
  engine.Frame(1.0 / 60);

  // The bar moves in every case. loadingChanges adds the download line, and allChange adds the
  // hint and the rolling phrase.
  struct Case {
    const char* name;
    bool loadingChanges, allChange;
  };
  std::printf("%s %dx%d, renderer %s, %d frames per case\n", windowed ? "window" : "offscreen", display->width(),
              display->height(), window ? window->rendererName().c_str() : "software (offscreen)", frames);
  std::printf("%-30s %9s %9s %9s %11s %10s\n", "case", "median ms", "p95 ms", "mean ms", "paint (med)", "rasterised");
  for (Case c : {Case{"bar moving, texts unchanged", false, false}, Case{"download line changing", true, false},
                 Case{"every text changing", true, true}}) {
    std::vector<double> ms, paint;
    // The painter's counter runs on across cases, so the printed figure is the difference from
    // this starting value.
    uint64_t renders = painter.textRenders();
    for (int i = 0; i < frames; ++i) {
      // Sweeps from 0 to 0.99 and then jumps back to 0; frame 150 gives 0.50.
      form->SetProgress(static_cast<float>(i % 100) / 100);
      // The frame number makes the text new each time: frame 42 shows 42.00M/9.00M.
      if (c.loadingChanges) form->SetLoadingHint("正在下载 1/3... " + std::to_string(i) + ".00M/9.00M...1.20M/s");
      if (c.allChange) {
        form->SetHint("Downloading resources " + std::to_string(i), false);
        if (form->funnyWords) form->funnyWords->text = "稍等片刻 " + std::to_string(i);
      }
      // The clock starts after the setters, so ms holds the engine frame alone and not the
      // building of the strings.
      auto t0 = std::chrono::steady_clock::now();
      engine.Frame(1.0 / 60);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      paint.push_back(timed.last);
      // Handles window events outside the timed span.
      if (window) window->PollEvents();
    }
    // Frame and paint times are sorted separately, so the two medians may come from different
    // frames.
    Stats s = Summarise(ms);
    std::printf("%-30s %9.3f %9.3f %9.3f %11.3f %10llu\n", c.name, s.median, s.p95, s.mean, Summarise(paint).median,
                static_cast<unsigned long long>(painter.textRenders() - renders));
  }
  // Done while the painter, its wrapper and the display still exist, since the render system was
  // given references to these locals.
  RenderSystem::Uninstall();
  engine.Reset();
  return 0;
}
