#pragma once
// Render targets: CPU pixel storage that cameras render into, post-render steps read and write,
// and the screen is made of. RGBA, 8 bits per channel, bytes R,G,B,A in memory order; rows are
// stored top-down (row 0 is the top of the picture), pitch() == width() * 4. Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ferry/platform/color.h"

namespace ferry::platform {

// Whole pixels in stored (top-down) coordinates: the parts of a frame that changed.
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PixelRect&) const = default;
};

class RenderTarget {
 public:
  // Sizes below 1 are taken as 1: a target always has at least one pixel.
  RenderTarget(int width, int height, bool depth);
  ~RenderTarget();
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  // Whether the target carries a depth buffer. Nothing here draws with depth; the flag is kept
  // for back-ends that do.
  bool hasDepth() const { return depth_; }
  int pitch() const { return width_ * 4; }
  uint8_t* pixels() { return pixels_.data(); }
  const uint8_t* pixels() const { return pixels_.data(); }
  // Row y counted from the top, as stored.
  uint8_t* row(int y) { return pixels_.data() + static_cast<size_t>(y) * pitch(); }
  const uint8_t* row(int y) const { return pixels_.data() + static_cast<size_t>(y) * pitch(); }

  void Clear(Color color);
  // Fills a rectangle given in stored (top-down) coordinates, clipped to the target.
  void FillTopDown(int x, int y, int w, int h, Color color);
  // New size; the contents are then undefined (cleared to transparent black).
  void Resize(int width, int height);

  // The target that reads (Texture2D::ReadPixels) take their pixels from; null is the screen.
  // A target that is destroyed while active stops being active.
  static RenderTarget* active();
  static void SetActive(RenderTarget* target);

 private:
  int width_;
  int height_;
  bool depth_;
  std::vector<uint8_t> pixels_;
};

// A colour as the 8-bit channels a target stores (rounded, clamped to 0..255).
struct Color32 {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Color32&) const = default;
};
Color32 ToColor32(Color c);

}  // namespace ferry::platform
