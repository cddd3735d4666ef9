#include "app/window_host.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>

#include "ferry/launch/launch_paths.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/log.h"
#include "ferry/platform/render/render_system.h"
#include "ferry/platform/render/sdl/sdl_ui_painter.h"
#include "ferry/platform/render/sdl/sdl_window.h"
#include "ferry/platform/ui/text.h"
#include "ferry/platform/web_request.h"
#include "ferry/ui/hot_update_form.h"
#include "ferry/ui/popout_hint_form.h"
#include "ferry/ui/window_front_end.h"

// Sanitizer builds: the X video start-up leaves libdbus's process-wide allocations behind, which
// no call of ours can free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }

namespace ferry::app {

using namespace ferry::platform;
using Framework::Inner::TerminalFrontEnd;
using Framework::Inner::WindowFrontEnd;

namespace {

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// With FERRY_SCREENSHOT_DIR set, the host keeps pictures of the run through the render system's
// own capture: "progress.png" mid-download, "dialog.png" when a dialog first opens.
class ShowcaseCapture : public FrameSystem {
 public:
  // The bar between 40 and 80 %, the download line's megabytes saying the same (the line is
  // written twice a second, the bar every frame), and the time left shown once there is one.
  static bool ShowsAgreeingNumbers(Framework::Inner::HotUpdateForm& form) {
    if (!form.progressBarImg || !form.loadingText) return false;
    float fill = form.progressBarImg->fillAmount();
    if (fill < 0.4f || fill > 0.8f) return false;
    static const std::regex kMegabytes(R"(([0-9]+(?:\.[0-9]+)?)M/([0-9]+(?:\.[0-9]+)?)M)");
    std::smatch m;
    if (!std::regex_search(form.loadingText->text, m, kMegabytes)) return false;
    double done = std::stod(m[1].str()), total = std::stod(m[2].str());
    // The same whole percent as the one shown beside the bar.
    if (total <= 0 || std::floor(done / total * 100) != std::floor(fill * 100 + 1e-4f)) return false;
    GameObject* left = form.gameObject()->Find("Bg/Remaining");
    auto* leftText = left ? left->GetComponent<Text>() : nullptr;
    return fill > 0.7f || (leftText && !leftText->text.empty());
  }

  explicit ShowcaseCapture(std::string dir) : dir_(std::move(dir)) {}
  void Tick(double) override {
    RenderSystem* rs = RenderSystem::Current();
    if (!rs) return;
    auto* form = Engine::Get().FindObjectOfType<Framework::Inner::HotUpdateForm>(true);
    if (!progress_ && form && ShowsAgreeingNumbers(*form)) progress_ = rs->CaptureScreenshot(dir_ + "/progress.png");
    auto* dialog = Engine::Get().FindObjectOfType<Framework::Inner::PopoutHintForm>(true);
    if (!dialog_ && dialog && dialog->gameObject()->activeInHierarchy()) {
      // One frame later: the dialog is drawn in the frame after the one that opened it.
      if (++dialogFrames_ >= 2) dialog_ = rs->CaptureScreenshot(dir_ + "/dialog.png");
    }
  }

 private:
  std::string dir_;
  bool progress_ = false, dialog_ = false;
  int dialogFrames_ = 0;
};

// Sprites are the package's "UI/<name>.png", read through the package's own request transport so
// that the main thread never waits for the zip.
class PackageSprites {
 public:
  std::optional<std::vector<uint8_t>> operator()(const std::string& name) {
    auto& request = requests_[name];
    if (!request) request = WebRequest::Get(Framework::Inner::PackageAssetsAddress() + "/UI/" + name + ".png")->SendWebRequest();
    if (!request->IsDone()) return std::nullopt;
    if (request->result() != WebRequest::Result::Success) return std::vector<uint8_t>{};
    return request->data();
  }

 private:
  std::map<std::string, std::shared_ptr<WebRequest>> requests_;
};

}  // namespace

bool DisplayPresent() { return Set("DISPLAY") || Set("WAYLAND_DISPLAY"); }

bool ParseWindowSize(const std::string& text, int* width, int* height) {
  auto x = text.find('x');
  if (x == std::string::npos) return false;
  auto number = [](std::string_view s, int* out) {
    if (s.empty() || s.size() > 5 || s[0] == '0') return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
    return ec == std::errc() && end == s.data() + s.size() && *out >= 64 && *out <= 16384;
  };
  std::string_view all(text);
  return number(all.substr(0, x), width) && number(all.substr(x + 1), height);
}

std::optional<WindowRun> RunInWindow(const Framework::Inner::BootOptions& options, TerminalFrontEnd::DialogAnswer answer,
                                     int width, int height, std::string* error) {
  std::unique_ptr<SdlWindow> window = SdlWindow::Open("Ferry", width, height, error);
  if (!window) return std::nullopt;
  SdlUiPainter painter;
  auto sprites = std::make_shared<PackageSprites>();
  painter.SetSpriteSource([sprites](const std::string& name) { return (*sprites)(name); });
  RenderSystem::Install(*window, &painter);
  auto mapped = answer == TerminalFrontEnd::DialogAnswer::Confirm  ? WindowFrontEnd::DialogAnswer::Confirm
                : answer == TerminalFrontEnd::DialogAnswer::Cancel ? WindowFrontEnd::DialogAnswer::Cancel
                                                                   : WindowFrontEnd::DialogAnswer::Ask;
  WindowFrontEnd frontEnd(mapped, window.get(), &painter);
  std::optional<ShowcaseCapture> showcase;
  if (const char* dir = std::getenv("FERRY_SCREENSHOT_DIR"); dir && *dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    showcase.emplace(std::filesystem::absolute(dir).string());
    Engine::Get().AddSystem(&*showcase);
  }
  // The front end pumps the window as a frame system and hears of dialogs as the run's listener.
  frontEnd.SetEventsFromHost(true);
  Framework::Inner::BootOptions run = options;
  run.frontEnd = &frontEnd;
  Log::Info("window " + std::to_string(window->width()) + "x" + std::to_string(window->height()) + ", renderer " +
            window->rendererName());
  WindowRun out{Framework::Inner::RunLauncher(run, &frontEnd), frontEnd.lastDialog()};
  if (showcase) Engine::Get().RemoveSystem(&*showcase);
  // Captures still being written finish before the window and painter go.
  for (int i = 0; i < 500 && RenderSystem::Current()->capturesInFlight() > 0; ++i) Engine::Get().Frame(0.01);
  RenderSystem::Uninstall();
  return out;
}

}  // namespace ferry::app
