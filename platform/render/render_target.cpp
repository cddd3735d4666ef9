/*
 * Stores a target's pixels in one block that is sized on construction and on Resize, and fills it
 * through clipped rectangles, a clear being a fill of the full size. The active target is one
 * pointer shared by the whole program.
 */
#include "ferry/platform/render/render_target.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ferry::platform {
namespace {
RenderTarget* g_active = nullptr;

// Clamps first, then rounds to nearest: 0.5 gives 127.5 and is stored as 128, 1.2 is stored as
// 255.
uint8_t Channel(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
}  // namespace

Color32 ToColor32(Color c) { return {Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)}; }

RenderTarget::RenderTarget(int width, int height, bool depth)
    : width_(std::max(width, 1)), height_(std::max(height, 1)), depth_(depth),
      pixels_(static_cast<size_t>(width_) * height_ * 4) {}

RenderTarget::~RenderTarget() {
  if (g_active == this) g_active = nullptr;
}

void RenderTarget::Clear(Color color) { FillTopDown(0, 0, width_, height_, color); }

void RenderTarget::FillTopDown(int x, int y, int w, int h, Color color) {
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = std::min(x + w, width_), y1 = std::min(y + h, height_);
  // Also taken for a zero or negative size, so the first row below has at least one pixel.
  if (x0 >= x1 || y0 >= y1) return;
  Color32 c = ToColor32(color);
  const uint8_t px[4] = {c.r, c.g, c.b, c.a};
  uint8_t* first = row(y0) + x0 * 4;
  for (int i = 0; i < x1 - x0; ++i) std::memcpy(first + i * 4, px, 4);
  size_t span = static_cast<size_t>(x1 - x0) * 4;
  // The finished first row is the pattern for the others.
  for (int r = y0 + 1; r < y1; ++r) std::memcpy(row(r) + x0 * 4, first, span);
}

void RenderTarget::Resize(int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  // The storage may move here, so pointers taken earlier from pixels() or row() must be fetched
  // again.
  pixels_.assign(static_cast<size_t>(width_) * height_ * 4, 0);
}

RenderTarget* RenderTarget::active() { return g_active; }
void RenderTarget::SetActive(RenderTarget* target) { g_active = target; }

}  // namespace ferry::platform
