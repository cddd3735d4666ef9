#pragma once
// Draws the scenes' UI with SDL2's software renderer into CPU pixels (RGBA8, top-down), so it
// needs no display: the window back-end and the offscreen back-end paint the same way.
//
// What it draws: below every active root that holds a Canvas (in sortingOrder), objects in
// hierarchy order (parents before children, siblings in order), skipping inactive objects and
// disabled components. An Image is its sprite (when the sprite source gives one; fitted to its
// rectangle as the image says) or a solid rectangle, tinted by its colour, cut to its fill amount
// from the left; a Text is drawn with
// SDL2_ttf in its colour, set inside its rectangle (LayOutText). Alpha multiplies down the tree
// through CanvasGroups. The image of a pressed or hovered button is darkened or lightened.
//
// Rendered texts are cached by (text, font, pixel sizes, box, alignment, colour): an unchanged text
// costs no rasterisation, nor does a fade (alpha is applied when drawn). A frame is first listed as draw operations; on a screen that still holds the
// previous frame only the rectangles where the list differs from the previous one are painted
// again (from the clear colour or the last opaque full-screen fill up), so an unchanged frame
// costs no pixels at all. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ferry/platform/application.h"
#include "ferry/platform/render/sdl/font_lookup.h"
#include "ferry/platform/render/ui_painter.h"

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;
typedef struct _TTF_Font TTF_Font;

namespace ferry::platform {

class GameObject;
class Canvas;

class SdlUiPainter : public UiPainter {
 public:
  // Bytes of a picture (PNG, JPEG...) for a sprite name; empty when there is none, nullopt while
  // they are still on their way (the painter asks again at the next frame and draws the image's
  // plain colour meanwhile). Main thread; must not block.
  using SpriteSource = std::function<std::optional<std::vector<uint8_t>>(const std::string& spriteName)>;

  // font: the default face; a Text whose fontName names a readable file uses that file instead.
  explicit SdlUiPainter(FontFace font = DefaultUiFont());
  ~SdlUiPainter();
  SdlUiPainter(const SdlUiPainter&) = delete;
  SdlUiPainter& operator=(const SdlUiPainter&) = delete;

  void Paint(RenderTarget& screen) override { PaintPixels(screen.pixels(), screen.width(), screen.height(), screen.pitch()); }
  std::vector<PixelRect> PaintFrame(RenderTarget& screen, const Frame& frame) override;
  // Paints over the pixels (RGBA8 bytes in memory order, rows top-down), all of them.
  void PaintPixels(uint8_t* pixels, int width, int height, int pitch);

  void SetSpriteSource(SpriteSource source);
  void SetPointerState(GameObject* hovered, GameObject* pressed) override;

  // A text set in a box of width x height pixels: broken into lines no wider than the box (at
  // spaces, between CJK characters, at line feeds; a word wider than the box is cut), at
  // pixelSize, or smaller down to minPixelSize while the lines are taller than the box; at the
  // smallest size the lines that do not fit are dropped and the last one kept ends in "…".
  struct TextLayout {
    std::vector<std::string> lines;
    std::vector<int> widths;  // of each line, in pixels
    int pixelSize = 0;
    int lineHeight = 0;
    bool cut = false;  // lines were dropped
  };
  TextLayout LayOutText(const std::string& text, const std::string& fontFile, int fontIndex, int pixelSize,
                        int minPixelSize, int width, int height);

  const FontFace& font() const { return font_; }
  // Texts rasterised so far (cache misses), for tests and the bench.
  uint64_t textRenders() const { return textRenders_; }

 private:
  struct TextKey {
    std::string text, file;
    int size, minSize, width, height, align;
    uint8_t r, g, b;
    auto operator<=>(const TextKey&) const = default;
  };
  struct CachedText {
    SDL_Texture* texture = nullptr;
    uint64_t id = 0;
    int w = 0, h = 0;
    uint64_t usedFrame = 0;
  };
  struct CachedSprite {
    SDL_Texture* texture = nullptr;
    uint64_t id = 0;
    int w = 0, h = 0;
  };

  // One draw: a solid rectangle (no texture) or a texture copy, modulated by r, g, b, a.
  struct Op {
    uint64_t textureId = 0;  // 0: a fill; else the cached texture's id (ids are never reused)
    SDL_Texture* texture = nullptr;
    bool wholeSource = true;
    int srcX = 0, srcY = 0, srcW = 0, srcH = 0;  // the part of the texture drawn
    float x = 0, y = 0, w = 0, h = 0;  // destination, top-down
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool SameDraw(const Op& o) const {
      return textureId == o.textureId && wholeSource == o.wholeSource && srcX == o.srcX && srcY == o.srcY &&
             srcW == o.srcW && srcH == o.srcH &&
             x == o.x && y == o.y && w == o.w && h == o.h && r == o.r && g == o.g && b == o.b && a == o.a;
    }
  };

  std::vector<PixelRect> Paint(uint8_t* pixels, int width, int height, int pitch, const Frame& frame);
  void ListOps();
  void Replay(size_t from, const PixelRect* clip);
  PixelRect Bounds(const Op& op) const;
  bool Target(uint8_t* pixels, int width, int height, int pitch);
  void DropTextures();
  void DrawTree(GameObject* object, const ScreenRect& parent, float scale, float alpha);
  void DrawImage(GameObject* object, const ScreenRect& r, float alpha);
  void DrawText(GameObject* object, const ScreenRect& r, float scale, float alpha);
  TTF_Font* Font(const std::string& file, int index, int pixelSize);
  CachedText* RenderedText(const TextKey& key, int index);
  CachedSprite* Sprite(const std::string& name);

  FontFace font_;
  SpriteSource sprites_;
  std::weak_ptr<GameObject> hovered_, pressed_;
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  uint8_t* pixels_ = nullptr;
  int width_ = 0, height_ = 0, pitch_ = 0;
  std::map<std::tuple<std::string, int, int>, TTF_Font*> fonts_;
  std::map<TextKey, CachedText> texts_;
  std::map<std::string, CachedSprite> spriteCache_;
  uint64_t frame_ = 0;
  uint64_t nextTextureId_ = 0;
  std::vector<Op> ops_, previousOps_;
  std::optional<Color32> previousClear_;
  bool targetFresh_ = true;  // the renderer is new: nothing of ours is on its pixels yet
  uint64_t textRenders_ = 0;
};

}  // namespace ferry::platform
