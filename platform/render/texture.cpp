/*
 * Fills, edits and encodes images held in one CPU buffer. Callers address pixels from the
 * bottom-left while rows are stored top-down, so pixel access turns y into height - 1 - y, and
 * ReadPixels does so for both images it touches. Encoding hands the buffer unchanged to free
 * functions, which report failure by logging and returning an empty vector. Nothing here locks, so
 * a texture must not be edited while another thread encodes it.
 */
#include "ferry/platform/render/texture.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "ferry/platform/log.h"
#include "ferry/platform/render/render_system.h"

namespace ferry::platform {

// The buffer size is computed from the clamped members, so pixels_ must stay declared after
// width_, height_ and format_.
Texture2D::Texture2D(int width, int height, TextureFormat format, bool /*mipChain*/)
    : width_(std::max(width, 1)), height_(std::max(height, 1)), format_(format),
      pixels_(static_cast<size_t>(width_) * height_ * bytesPerPixel(), 0) {
  if (format_ == TextureFormat::RGBA32)
    for (size_t i = 3; i < pixels_.size(); i += 4) pixels_[i] = 255;
}

Color32 Texture2D::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
  // In a 10x4 RGB24 texture, (2, 0) is in stored row 3: 3 * 30 + 2 * 3 gives byte 96.
  const uint8_t* p = pixels_.data() + static_cast<size_t>(height_ - 1 - y) * pitch() + x * bytesPerPixel();
  return {p[0], p[1], p[2], format_ == TextureFormat::RGBA32 ? p[3] : uint8_t{255}};
}

void Texture2D::SetPixel(int x, int y, Color32 c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = pixels_.data() + static_cast<size_t>(height_ - 1 - y) * pitch() + x * bytesPerPixel();
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  if (format_ == TextureFormat::RGBA32) p[3] = c.a;
}

void Texture2D::ReadPixels(Rect source, int destX, int destY, bool /*recalculateMipMaps*/) {
  const RenderTarget* from = RenderTarget::active();
  if (!from) {
    RenderSystem* rs = RenderSystem::Current();
    if (!rs) {
      Log::Error("ReadPixels: no active render target and no screen to read from");
      return;
    }
    from = &rs->screen();
  }
  // Floor, not a plain cast, for the origin: -0.5 must become -1, where a cast would give 0. The
  // sizes are truncated, so a width of 10.9 copies 10 columns.
  int sx = static_cast<int>(std::floor(source.x));
  int sy = static_cast<int>(std::floor(source.y));
  int sw = static_cast<int>(source.width);
  int sh = static_cast<int>(source.height);
  if (sx < 0 || sy < 0 || sx + sw > from->width() || sy + sh > from->height())
    Log::Warning("ReadPixels: the rectangle (" + std::to_string(sx) + ", " + std::to_string(sy) + ", " +
                 std::to_string(sw) + ", " + std::to_string(sh) + ") leaves the " +
                 std::to_string(from->width()) + "x" + std::to_string(from->height()) + " render target");
  // Clip columns and rows against both images; i and j count from the rectangle's bottom-left.
  int i0 = std::max({0, -sx, -destX});
  // With sx = -2, sw = 10, destX = 0, a target 100 wide and a texture 8 wide, i runs from 2 to 7:
  // target columns 0 to 5 land in texture columns 2 to 7.
  int i1 = std::min({sw, from->width() - sx, width_ - destX});
  int j0 = std::max({0, -sy, -destY});
  int j1 = std::min({sh, from->height() - sy, height_ - destY});
  // Also catches zero and negative sizes, and guarantees at least one pixel per row, which the
  // last three-byte copy below relies on.
  if (i0 >= i1 || j0 >= j1) return;
  const int bpp = bytesPerPixel();
  for (int j = j0; j < j1; ++j) {
    const uint8_t* in = from->row(from->height() - 1 - (sy + j)) + (sx + i0) * 4;
    uint8_t* out = pixels_.data() + static_cast<size_t>(height_ - 1 - (destY + j)) * pitch() + (destX + i0) * bpp;
    if (bpp == 4) {
      std::memcpy(out, in, static_cast<size_t>(i1 - i0) * 4);
    } else {
      // Four bytes at a time, each write's fourth byte overwritten by the next pixel; the last
      // pixel of the row gets exactly three.
      int n = i1 - i0;
      // For n = 3 this writes four bytes at offsets 0 and 3, and the final copy fills 6 to 8. A
      // four-byte write there would spill into the neighbouring pixel or past the buffer.
      for (int i = 0; i + 1 < n; ++i, in += 4, out += 3) std::memcpy(out, in, 4);
      std::memcpy(out, in, 3);
    }
  }
}

void Texture2D::Apply(bool /*updateMipmaps*/, bool /*makeNoLongerReadable*/) { ++applyCount_; }

std::vector<uint8_t> Texture2D::EncodeToJPG(int quality) const {
  return EncodeJpeg(pixels_.data(), width_, height_, bytesPerPixel(), quality);
}

std::vector<uint8_t> Texture2D::EncodeToPNG() const {
  return EncodePng(pixels_.data(), width_, height_, bytesPerPixel());
}

std::vector<uint8_t> EncodeJpeg(const uint8_t* pixels, int width, int height, int bytesPerPixel, int quality) {
  tjhandle tj = tjInitCompress();
  if (!tj) {
    Log::Error(std::string("EncodeToJPG: ") + tjGetErrorStr2(nullptr));
    return {};
  }
  // Starting from null with no flags lets the library allocate the output, so it must be released
  // with tjFree, after the bytes have been copied out.
  unsigned char* out = nullptr;
  unsigned long size = 0;  // NOLINT(runtime/int): the library's type
  int format = bytesPerPixel == 4 ? TJPF_RGBA : TJPF_RGB;
  int rc = tjCompress2(tj, pixels, width, width * bytesPerPixel, height, format, &out, &size, TJSAMP_420,
                       std::clamp(quality, 1, 100), 0);
  std::vector<uint8_t> bytes;
  if (rc == 0) {
    bytes.assign(out, out + size);
  } else {
    Log::Error(std::string("EncodeToJPG: ") + tjGetErrorStr2(tj));
  }
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

std::vector<uint8_t> EncodePng(const uint8_t* pixels, int width, int height, int bytesPerPixel) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = bytesPerPixel == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_int_32 stride = width * bytesPerPixel;
  // A null buffer makes this call only compute the encoded size; the second call writes into a
  // vector of that size.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, stride, nullptr)) {
    Log::Error(std::string("EncodeToPNG: ") + image.message);
    return {};
  }
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, stride, nullptr)) {
    Log::Error(std::string("EncodeToPNG: ") + image.message);
    png_image_free(&image);
    return {};
  }
  // The second call stores the number of bytes it really wrote in size.
  bytes.resize(size);
  return bytes;
}

}  // namespace ferry::platform
