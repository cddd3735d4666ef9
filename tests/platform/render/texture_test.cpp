#include "ferry/platform/render/texture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/render/render_test_support.h"
#include "tests/support/image_decoders.h"
#include "tests/support/temp_dir.h"

namespace ferry::test {
namespace {

using platform::Color32;
using platform::Rect;
using platform::RenderTarget;
using platform::Texture2D;
using platform::TextureFormat;

// A target whose every pixel tells where it is: r = x * 10, g = row from the top * 10, b = 7.
void Pattern(RenderTarget& t) {
  for (int y = 0; y < t.height(); ++y)
    for (int x = 0; x < t.width(); ++x) {
      uint8_t* p = t.row(y) + x * 4;
      p[0] = static_cast<uint8_t>(x * 10);
      p[1] = static_cast<uint8_t>(y * 10);
      p[2] = 7;
      p[3] = 200;
    }
}

class TextureTest : public RenderTest {};

// Tests that ReadPixels takes rectangles with the origin at the bottom-left of the active target
// and writes them at a bottom-left destination, clipped to both images, in either format.
TEST_F(TextureTest, ReadPixelsUsesBottomLeftOrigin) {
  RenderTarget target(6, 4, false);
  Pattern(target);
  RenderTarget::SetActive(&target);
  struct Case {
    const char* name;
    Rect src;
    int destX, destY, texW, texH;
    TextureFormat format;
  };
  const Case cases[] = {
      {"whole", {0, 0, 6, 4}, 0, 0, 6, 4, TextureFormat::RGB24},
      {"bottom-left corner", {0, 0, 2, 1}, 0, 0, 2, 1, TextureFormat::RGB24},
      {"inner, rgba", {2, 1, 3, 2}, 0, 0, 3, 2, TextureFormat::RGBA32},
      {"shifted destination", {1, 2, 2, 2}, 1, 1, 4, 4, TextureFormat::RGB24},
      {"leaves the target", {4, 2, 5, 5}, 0, 0, 5, 5, TextureFormat::RGBA32},
      {"fractions truncate", {1.7f, 0.2f, 2.9f, 1.9f}, 0, 0, 2, 1, TextureFormat::RGB24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Texture2D tex(c.texW, c.texH, c.format);
    tex.ReadPixels(c.src, c.destX, c.destY);
    int sx = static_cast<int>(c.src.x), sy = static_cast<int>(c.src.y);
    for (int y = 0; y < c.texH; ++y)
      for (int x = 0; x < c.texW; ++x) {
        int tx = sx + x - c.destX, ty = sy + y - c.destY;  // bottom-left coordinates in the target
        bool inside = x >= c.destX && y >= c.destY && x - c.destX < static_cast<int>(c.src.width) &&
                      y - c.destY < static_cast<int>(c.src.height) && tx < 6 && ty < 4;
        Color32 want = inside ? PixelTopDown(target, tx, 3 - ty) : Color32{0, 0, 0, 255};
        if (c.format == TextureFormat::RGB24) want.a = 255;
        EXPECT_EQ(tex.GetPixel(x, y), want) << x << "," << y << " got " << Describe(tex.GetPixel(x, y));
      }
  }
  EXPECT_TRUE(log.Contains(platform::LogLevel::Warning, "leaves the 6x4 render target"));
  RenderTarget::SetActive(nullptr);
}

// Tests that without an active target ReadPixels reads the screen, and that a destroyed target
// stops being active.
TEST_F(TextureTest, ReadPixelsFallsBackToTheScreen) {
  auto* cam = platform::GameObject::Create("cam")->AddComponent<platform::Camera>();
  cam->backgroundColor = kRed;
  Step();
  {
    RenderTarget temporary(2, 2, false);
    RenderTarget::SetActive(&temporary);
  }
  EXPECT_EQ(RenderTarget::active(), nullptr);
  Texture2D tex(4, 4, TextureFormat::RGB24);
  tex.ReadPixels(Rect{0, kHeight - 4, 4, 4}, 0, 0);  // the top rows: the UI's green
  EXPECT_EQ(tex.GetPixel(0, 3), kGreen32);
  tex.ReadPixels(Rect{0, 0, 4, 4}, 0, 0);
  EXPECT_EQ(tex.GetPixel(0, 0), kRed32);
}

// Four flat quadrants, top-left red, top-right green, bottom-left blue, bottom-right white.
Texture2D Quadrants(int w, int h, TextureFormat format) {
  Texture2D tex(w, h, format);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool top = y >= h / 2, left = x < w / 2;
      Color32 c = top ? (left ? Color32{255, 0, 0, 255} : Color32{0, 255, 0, 255})
                      : (left ? Color32{0, 0, 255, 255} : Color32{255, 255, 255, 128});
      tex.SetPixel(x, y, c);
    }
  return tex;
}

// Tests that JPEG files decode with djpeg to the texture's size and colours, from either format,
// and that the quality setting is honoured.
TEST(TextureEncodingTest, JpegReadsBackWithDjpeg) {
  TempDir dir;
  for (TextureFormat format : {TextureFormat::RGB24, TextureFormat::RGBA32}) {
    SCOPED_TRACE(format == TextureFormat::RGB24 ? "RGB24" : "RGBA32");
    Texture2D tex = Quadrants(64, 48, format);
    auto bytes = tex.EncodeToJPG();
    ASSERT_FALSE(bytes.empty());
    WriteFile(dir / "q.jpg", std::string(bytes.begin(), bytes.end()));
    auto img = DecodeJpegWithDjpeg(dir / "q.jpg");
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 64);
    EXPECT_EQ(img->height, 48);
    struct Probe {
      int x, y, r, g, b;
    };
    for (Probe p : {Probe{10, 10, 255, 0, 0}, Probe{50, 10, 0, 255, 0}, Probe{10, 40, 0, 0, 255},
                    Probe{50, 40, 255, 255, 255}}) {
      EXPECT_NEAR(img->At(p.x, p.y, 0), p.r, 12) << p.x << "," << p.y;
      EXPECT_NEAR(img->At(p.x, p.y, 1), p.g, 12) << p.x << "," << p.y;
      EXPECT_NEAR(img->At(p.x, p.y, 2), p.b, 12) << p.x << "," << p.y;
    }
  }
  // Noise makes the quality visible in the size.
  Texture2D noisy(64, 64, TextureFormat::RGB24);
  uint32_t state = 12345;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      state = state * 1664525u + 1013904223u;
      noisy.SetPixel(x, y, Color32{static_cast<uint8_t>(state >> 24), static_cast<uint8_t>(state >> 16),
                                   static_cast<uint8_t>(state >> 8), 255});
    }
  EXPECT_LT(noisy.EncodeToJPG(10).size() * 2, noisy.EncodeToJPG(95).size());
  EXPECT_EQ(noisy.EncodeToJPG(), noisy.EncodeToJPG(75));
}

// Tests that PNG files decode with an outside reader to exactly the texture's pixels, top row
// first, with alpha only for RGBA32.
TEST(TextureEncodingTest, PngReadsBackExactly) {
  TempDir dir;
  for (TextureFormat format : {TextureFormat::RGB24, TextureFormat::RGBA32}) {
    SCOPED_TRACE(format == TextureFormat::RGB24 ? "RGB24" : "RGBA32");
    Texture2D tex(7, 5, format);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x)
        tex.SetPixel(x, y, Color32{static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 50), 99,
                                   static_cast<uint8_t>(10 + x + y)});
    auto bytes = tex.EncodeToPNG();
    std::string text(bytes.begin(), bytes.end());
    ASSERT_TRUE(HasPngSignature(text));
    WriteFile(dir / "p.png", text);
    auto img = DecodePngWithPython(dir / "p.png");
    ASSERT_TRUE(img);
    ASSERT_EQ(img->width, 7);
    ASSERT_EQ(img->height, 5);
    ASSERT_EQ(img->channels, format == TextureFormat::RGB24 ? 3 : 4);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) {
        Color32 want = tex.GetPixel(x, 4 - y);
        EXPECT_EQ(img->At(x, y, 0), want.r);
        EXPECT_EQ(img->At(x, y, 1), want.g);
        EXPECT_EQ(img->At(x, y, 2), want.b);
        if (img->channels == 4) {
          EXPECT_EQ(img->At(x, y, 3), want.a);
        }
      }
  }
}

}  // namespace
}  // namespace ferry::test
