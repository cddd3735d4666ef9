#pragma once
// Textures: pixels on the CPU, filled from the active render target, edited, and encoded to JPEG
// (libjpeg-turbo) or PNG (libpng). Main thread for ReadPixels; encoding may run on any thread.
//
// Pixel coordinates follow the engine's convention: (0, 0) is the bottom-left pixel. Storage is
// top-down like a RenderTarget (so pixels() is ready for an encoder), 3 bytes per pixel for
// RGB24, 4 for RGBA32. A texture has no mipmaps and no copy on a graphics device: Apply() keeps
// nothing to upload and only counts the calls.
//
// Ownership: textures are handed around as std::unique_ptr<Texture2D>; destroying is releasing it.

#include <cstdint>
#include <memory>
#include <vector>

#include "ferry/platform/render/rect.h"
#include "ferry/platform/render/render_target.h"

namespace ferry::platform {

enum class TextureFormat { RGB24, RGBA32 };

class Texture2D {
 public:
  // Sizes below 1 are taken as 1. New pixels are black (alpha 255 for RGBA32).
  Texture2D(int width, int height, TextureFormat format, bool mipChain = false);
  Texture2D(const Texture2D&) = delete;
  Texture2D& operator=(const Texture2D&) = delete;
  Texture2D(Texture2D&&) = default;
  Texture2D& operator=(Texture2D&&) = default;

  int width() const { return width_; }
  int height() const { return height_; }
  TextureFormat format() const { return format_; }
  int bytesPerPixel() const { return format_ == TextureFormat::RGB24 ? 3 : 4; }
  int pitch() const { return width_ * bytesPerPixel(); }
  uint8_t* pixels() { return pixels_.data(); }
  const uint8_t* pixels() const { return pixels_.data(); }

  // (x, y) from the bottom-left; outside the texture GetPixel answers transparent black and
  // SetPixel does nothing. RGB24 reads alpha as 255.
  Color32 GetPixel(int x, int y) const;
  void SetPixel(int x, int y, Color32 c);

  // Copies the pixels of source (bottom-left origin, in pixels of the active render target or
  // of the screen when none is active) to this texture with source's bottom-left at (destX,
  // destY). The parts outside either image are skipped (a warning is logged when source leaves
  // the render target). Without an active target and without a screen it logs an error and
  // copies nothing.
  void ReadPixels(Rect source, int destX, int destY, bool recalculateMipMaps = true);
  void Apply(bool updateMipmaps = true, bool makeNoLongerReadable = false);
  int applyCount() const { return applyCount_; }

  // Empty on failure (logged). Quality is clamped to 1..100.
  std::vector<uint8_t> EncodeToJPG(int quality = 75) const;
  std::vector<uint8_t> EncodeToPNG() const;

 private:
  int width_;
  int height_;
  TextureFormat format_;
  int applyCount_ = 0;
  std::vector<uint8_t> pixels_;
};

// Encoders for tightly packed, top-down pixels (3 or 4 bytes per pixel); any thread.
std::vector<uint8_t> EncodeJpeg(const uint8_t* pixels, int width, int height, int bytesPerPixel, int quality);
std::vector<uint8_t> EncodePng(const uint8_t* pixels, int width, int height, int bytesPerPixel);

}  // namespace ferry::platform
