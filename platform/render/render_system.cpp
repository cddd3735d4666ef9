/*
 * Draws each frame into a screen held in memory, passes it to a display and saves captures as PNG
 * files. Install creates the one global instance and registers it with the engine, which then
 * calls Render and, later in the frame, Finish. Render notes in changed_ which parts of the screen
 * differ, and Finish hands that list to the display. Capture requests wait by path until Finish
 * copies the finished pixels into a job for the worker pool.
 */
#include "ferry/platform/render/render_system.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>

#include "ferry/platform/application.h"
#include "ferry/platform/atomic_file.h"
#include "ferry/platform/log.h"
#include "ferry/platform/render/camera.h"
#include "ferry/platform/render/texture.h"
#include "ferry/platform/safe_call.h"
#include "ferry/platform/worker_pool.h"

namespace ferry::platform {
namespace {
std::unique_ptr<RenderSystem> g_current;

// Encodes one captured screen (RGBA, top-down) as an RGB PNG and writes it. Worker thread.
void WriteCapture(std::vector<uint8_t> rgba, int width, int height, const std::filesystem::path& path) {
  size_t count = static_cast<size_t>(width) * height;
  // Packs four bytes per pixel into three within the same buffer. Going upwards is what makes this
  // work: pixel 2 moves from byte 8 to byte 6, so a write does not reach a pixel still to be read.
  for (size_t i = 0; i < count; ++i) {
    rgba[i * 3] = rgba[i * 4];
    rgba[i * 3 + 1] = rgba[i * 4 + 1];
    rgba[i * 3 + 2] = rgba[i * 4 + 2];
  }
  std::vector<uint8_t> png = EncodePng(rgba.data(), width, height, 3);
  if (png.empty()) {
    Log::Error("CaptureScreenshot: could not encode " + path.string());
    return;
  }
  // The result is not looked at: if the folder could not be made, the write below fails and
  // reports it.
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  auto written = WriteFileAtomically(
      path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), Durability::RenameOnly);
  if (!written) Log::Error("CaptureScreenshot: could not write " + path.string() + ": " + written.error().text);
}
}  // namespace

// Owned jointly by the system and its queued jobs, so a job that ends after the system is
// destroyed still has a counter to lower.
struct RenderSystem::Shared {
  std::atomic<int> inFlight{0};
};

RenderSystem& RenderSystem::Install(Display& display, UiPainter* painter) {
  Uninstall();
  g_current.reset(new RenderSystem(display, painter));
  Engine::Get().SetRenderer(g_current.get());
  return *g_current;
}

void RenderSystem::Uninstall() {
  if (!g_current) return;
  // A renderer that someone else has set since then is left in place. Ours is taken out before it
  // is destroyed, so the engine keeps no dangling pointer.
  if (Engine::Get().Renderer() == g_current.get()) Engine::Get().SetRenderer(nullptr);
  g_current.reset();
}

RenderSystem* RenderSystem::Current() { return g_current.get(); }

RenderSystem::RenderSystem(Display& display, UiPainter* painter)
    : display_(display), painter_(painter),
      screen_(std::make_unique<RenderTarget>(display.width(), display.height(), true)),
      shared_(std::make_shared<Shared>()) {}

RenderSystem::~RenderSystem() {
  if (RenderTarget::active() == screen_.get()) RenderTarget::SetActive(nullptr);
}

bool RenderSystem::CaptureScreenshot(const std::string& fileName) {
  if (fileName.empty()) {
    Log::Error("CaptureScreenshot: the file name is empty");
    return false;
  }
  std::filesystem::path path(fileName);
  if (path.is_relative()) path = std::filesystem::path(Application::persistentDataPath()) / path;
  pendingCaptures_.push_back(path.string());
  return true;
}

int RenderSystem::capturesInFlight() const {
  // Requests still waiting for Finish count as well as jobs already handed to the workers.
  return static_cast<int>(pendingCaptures_.size()) + shared_->inFlight.load();
}

void RenderSystem::Render() {
  bool resized = screen_->width() != display_.width() || screen_->height() != display_.height();
  if (resized) screen_->Resize(display_.width(), display_.height());
  std::vector<Camera*> cameras;
  bool screenCovered = false;  // a camera that draws on the screen replaces every pixel of it
  for (Camera* c : Engine::Get().FindObjectsOfType<Camera>())
    if (c->isActiveAndEnabled()) {
      cameras.push_back(c);
      screenCovered = screenCovered || !c->targetTexture() || c->targetTexture() == screen_.get();
    }
  UiPainter::Frame frame;
  if (!screenCovered) frame.clear = screenClearColor;
  // The painter may build on the old picture only if no camera draws over it, the size is the same
  // and this same painter completed the previous frame.
  frame.kept = !screenCovered && !resized && painter_ && painter_ == keptBy_;
  // Cleared before anything draws, so a frame that ends early or fails leaves no claim on the
  // screen's contents.
  keptBy_ = nullptr;
  // The whole screen counts as changed unless the painter narrows it down below.
  changed_.assign(1, PixelRect{0, 0, screen_->width(), screen_->height()});
  // With a painter the clear is its to do: a UI with an opaque backdrop covers the screen anyway.
  if (!screenCovered && !painter_) screen_->Clear(screenClearColor);
  std::stable_sort(cameras.begin(), cameras.end(), [](const Camera* a, const Camera* b) {
    // With cameras created as 1, 2, 3 at depths 0, -1, 0, the order is 2, 1, 3.
    return a->depth != b->depth ? a->depth < b->depth : a->creationOrder() < b->creationOrder();
  });
  for (Camera* c : cameras) SafeCall("Camera.Render", [&] { c->Render(*screen_); });
  if (!painter_) return;
  bool painted = SafeCall("UI paint", [&] {
    std::vector<PixelRect> changed = painter_->PaintFrame(*screen_, frame);
    // Unless the screen was kept, the painter cannot know what differs from the frame before.
    if (frame.kept) changed_ = std::move(changed);
    return true;
  });
  // A paint cut short leaves the screen in a state the painter does not know; one over a
  // camera's picture is no base for the next frame's clear.
  if (painted && !screenCovered) keptBy_ = painter_;
}

void RenderSystem::Finish() {
  auto captures = std::move(pendingCaptures_);
  pendingCaptures_.clear();
  for (auto& path : captures) {
    // The worker needs its own copy, because the next frame draws into the same screen while the
    // PNG is being encoded.
    std::vector<uint8_t> pixels(screen_->pixels(),
                                screen_->pixels() + static_cast<size_t>(screen_->pitch()) * screen_->height());
    int w = screen_->width(), h = screen_->height();
    // Raised before the job is queued, since a quick worker could otherwise lower the count first
    // and show it as negative. A refused job is taken off again below.
    shared_->inFlight.fetch_add(1);
    bool queued = Workers().Submit([shared = shared_, pixels = std::move(pixels), w, h, path]() mutable {
      WriteCapture(std::move(pixels), w, h, path);
      shared->inFlight.fetch_sub(1);
    });
    if (!queued) {
      shared_->inFlight.fetch_sub(1);
      Log::Error("CaptureScreenshot: the worker pool is shut down; " + path + " is not written");
    }
  }
  display_.PresentChanged(*screen_, changed_);
}

}  // namespace ferry::platform
