/*
 * Paints the UI's canvases into a pixel buffer through SDL's software renderer. Each frame, Paint
 * first turns the object trees into a flat list of fills and texture copies, in drawing order. It
 * compares that list with the previous frame's to find the rectangles that changed, then clears
 * and redraws only those when the old picture is still there, or else the whole buffer. Rendered
 * texts and decoded sprites are cached as textures, which belong to the current renderer and are
 * dropped when the buffer changes.
 */
#include "ferry/platform/render/sdl/sdl_ui_painter.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <utility>

#include "ferry/platform/engine.h"
#include "ferry/platform/log.h"
#include "ferry/platform/ui/button.h"
#include "ferry/platform/ui/canvas.h"
#include "ferry/platform/ui/canvas_group.h"
#include "ferry/platform/ui/image.h"
#include "ferry/platform/ui/text.h"

namespace ferry::platform {

namespace {

// The clamp matters for hovered buttons, whose brightened colour can pass 1. A value of 0.5 gives
// 127.5 and rounds to 128.
Uint8 Channel(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

// Pixel rectangle in SDL's top-down coordinates.
SDL_FRect TopDown(const ScreenRect& r, int screenHeight) {
  // On a screen 600 high, a box at y 100 with height 50 ends at 150 from the bottom, so its
  // top-down y is 450.
  return {r.x, screenHeight - (r.y + r.height), r.width, r.height};
}

// Accepts null, so the result of GetComponent can be passed straight in.
bool Visible(const Component* c) { return c && c->enabled(); }

// Bytes of the UTF-8 sequence that starts with b (a stray byte counts as one).
size_t SequenceLength(unsigned char b) { return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1; }

// The shifted mask keeps the lead byte's payload bits, and each following byte adds six. For E4 B8
// AD that is 4, then 0x138, then 0x4E2D. A sequence cut off by the end of the text uses just the
// bytes that are there.
char32_t CodePointAt(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t n = std::min(SequenceLength(b), s.size() - i);
  if (n == 1) return b;
  char32_t c = b & (0x3F >> (n - 1));
  for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

// Byte offset of the code point after count code points.
size_t AfterCodePoints(std::string_view s, size_t count) {
  size_t i = 0;
  for (; i < s.size() && count > 0; --count) i += std::min(SequenceLength(static_cast<unsigned char>(s[i])), s.size() - i);
  return i;
}

// A wide range on purpose of line breaking: besides Chinese characters it takes in kana, Hangul
// syllables and full-width forms.
bool Ideographic(char32_t c) { return c >= 0x2E80 && c < 0xFFF0; }

// Punctuation that a line must not start with (it belongs to the text before it).
bool Closing(char32_t c) {
  static constexpr std::u32string_view kClosing = U",.;:!?)]}%，。、；：！？）》」』】〉…";
  return kClosing.find(c) != std::u32string_view::npos;
}

// An empty text or a failed measurement counts as zero wide.
int WidthOf(TTF_Font* font, const std::string& s) {
  int w = 0, h = 0;
  if (s.empty() || TTF_SizeUTF8(font, s.c_str(), &w, &h) != 0) return 0;
  return w;
}

// One paragraph (no line feed) into lines no wider than width.
void BreakParagraph(TTF_Font* font, std::string_view paragraph, int width, std::vector<std::string>& lines) {
  std::string rest(paragraph);
  while (!rest.empty()) {
    int extent = 0, count = 0;
    if (TTF_MeasureUTF8(font, rest.c_str(), width, &extent, &count) != 0) count = 0;
    // SDL_ttf counts characters while the string is cut by bytes: five Chinese characters of three
    // bytes each make 15. A failed measurement gives 0 and ends in the forced cut below, so the
    // loop still moves on.
    size_t fits = AfterCodePoints(rest, static_cast<size_t>(std::max(0, count)));
    if (fits >= rest.size()) {
      lines.push_back(rest);
      return;
    }
    // The last place within the part that fits where a line may end: at a space, or next to a
    // CJK character, unless closing punctuation would then start the next line.
    size_t cut = 0, resume = 0;
    // Later places overwrite earlier ones, so the last one wins. The line ends at cut and the next
    // starts at resume. If 13 characters of "Hello world again" fit, the space at 11 gives cut 11
    // and resume 12, so the line is "Hello world" and "again" remains.
    for (size_t i = 0; i < fits;) {
      char32_t c = CodePointAt(rest, i);
      size_t next = i + SequenceLength(static_cast<unsigned char>(rest[i]));
      if (c == ' ' && i > 0) {
        cut = i;
        resume = next;
      } else if (next <= fits && next < rest.size()) {
        char32_t after = CodePointAt(rest, next);
        if ((Ideographic(c) || Ideographic(after)) && after != ' ' && !Closing(after)) cut = resume = next;
      }
      i = next;
    }
    // A word with no place to break is split where the width ends. At least one character is
    // taken, or a box narrower than a character would loop forever.
    if (cut == 0) cut = resume = std::max<size_t>(fits, SequenceLength(static_cast<unsigned char>(rest[0])));
    std::string line = rest.substr(0, cut);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(std::move(line));
    size_t start = std::min(resume, rest.size());
    while (start < rest.size() && rest[start] == ' ') ++start;
    // Spaces around the break are dropped, so a continued line does not begin indented.
    rest.erase(0, start);
  }
}

// Empty paragraphs keep their line: "a", two line feeds and "b" give three lines, and a trailing
// line feed adds an empty one. A carriage return before the line feed is removed.
std::vector<std::string> BreakLines(TTF_Font* font, std::string_view text, int width) {
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    size_t end = text.find('\n', start);
    std::string_view paragraph = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);
    if (paragraph.empty()) lines.emplace_back();
    else BreakParagraph(font, paragraph, width, lines);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

SdlUiPainter::SdlUiPainter(FontFace font) : font_(std::move(font)) {
  if (!TTF_WasInit() && TTF_Init() != 0) Log::Error(std::string("SDL_ttf: ") + TTF_GetError());
  IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
}

SdlUiPainter::~SdlUiPainter() {
  // Textures go before the renderer that made them, and the renderer before the surface it draws
  // on.
  DropTextures();
  for (auto& [key, f] : fonts_) TTF_CloseFont(f);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
}

void SdlUiPainter::SetSpriteSource(SpriteSource source) {
  sprites_ = std::move(source);
  for (auto& [name, s] : spriteCache_)
    if (s.texture) SDL_DestroyTexture(s.texture);
  // The same name may mean another picture in the new source. Reloaded sprites get new ids, which
  // sets their entries apart from those of the previous frame.
  spriteCache_.clear();
}

// Held weakly, so an object destroyed under the pointer leaves no dangling reference.
void SdlUiPainter::SetPointerState(GameObject* hovered, GameObject* pressed) {
  hovered_ = hovered ? hovered->Weak() : std::weak_ptr<GameObject>{};
  pressed_ = pressed ? pressed->Weak() : std::weak_ptr<GameObject>{};
}

void SdlUiPainter::DropTextures() {
  for (auto& [key, t] : texts_) SDL_DestroyTexture(t.texture);
  texts_.clear();
  for (auto& [name, s] : spriteCache_)
    if (s.texture) SDL_DestroyTexture(s.texture);
  spriteCache_.clear();
}

// Makes a renderer for this buffer, or keeps the present one while address, size and pitch are
// unchanged. After a failure renderer_ stays null, so the next call tries again.
bool SdlUiPainter::Target(uint8_t* pixels, int width, int height, int pitch) {
  if (renderer_ && pixels == pixels_ && width == width_ && height == height_ && pitch == pitch_) return true;
  // Textures belong to the renderer they were made with: a new target starts the caches afresh.
  DropTextures();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
  renderer_ = nullptr;
  // The surface wraps the caller's pixels without copying them, so drawing lands directly in that
  // memory, which must outlive the surface.
  surface_ = SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 32, pitch, SDL_PIXELFORMAT_RGBA32);
  if (surface_) renderer_ = SDL_CreateSoftwareRenderer(surface_);
  if (!renderer_) {
    Log::Error(std::string("the UI painter has no renderer: ") + SDL_GetError());
    return false;
  }
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  // Tells Paint that the previous frame's list says nothing about the pixels in this buffer.
  targetFresh_ = true;
  pixels_ = pixels;
  width_ = width;
  height_ = height;
  pitch_ = pitch;
  return true;
}

void SdlUiPainter::PaintPixels(uint8_t* pixels, int width, int height, int pitch) {
  Paint(pixels, width, height, pitch, Frame{});
}

std::vector<PixelRect> SdlUiPainter::PaintFrame(RenderTarget& screen, const Frame& frame) {
  return Paint(screen.pixels(), screen.width(), screen.height(), screen.pitch(), frame);
}

namespace {

bool Overlap(const PixelRect& a, const PixelRect& b) {
  // Rectangles that merely share an edge do not overlap: one from x 0 to 10 and one starting at 10
  // stay apart.
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

PixelRect Union(const PixelRect& a, const PixelRect& b) {
  int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Overlapping rectangles become one; past a handful, one rectangle around them all is cheaper
// than the overlap between many.
std::vector<PixelRect> Merge(std::vector<PixelRect> rects) {
  // Items outside the screen have empty bounds, which would otherwise stretch a union for nothing.
  std::erase_if(rects, [](const PixelRect& r) { return r.w <= 0 || r.h <= 0; });
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < rects.size() && !merged; ++i)
      for (size_t j = i + 1; j < rects.size() && !merged; ++j)
        if (Overlap(rects[i], rects[j])) {
          rects[i] = Union(rects[i], rects[j]);
          rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
          // Stops both loops and starts over, because the larger rectangle may now overlap one
          // that was already checked.
          merged = true;
        }
  }
  if (rects.size() > 8) {
    for (size_t i = 1; i < rects.size(); ++i) rects[0] = Union(rects[0], rects[i]);
    rects.resize(1);
  }
  return rects;
}

}  // namespace

// An item from x 10.4 with width 20 ends at 30.4, so its bounds run from 9 to 32. They are clipped
// to the buffer, and an item wholly outside gets no width or height.
PixelRect SdlUiPainter::Bounds(const Op& op) const {
  // A pixel to spare on each side: the renderer rounds fractional edges its own way.
  int x0 = std::max(0, static_cast<int>(std::floor(op.x)) - 1);
  int y0 = std::max(0, static_cast<int>(std::floor(op.y)) - 1);
  int x1 = std::min(width_, static_cast<int>(std::ceil(op.x + op.w)) + 1);
  int y1 = std::min(height_, static_cast<int>(std::ceil(op.y + op.h)) + 1);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

std::vector<PixelRect> SdlUiPainter::Paint(uint8_t* pixels, int width, int height, int pitch, const Frame& frame) {
  const PixelRect whole{0, 0, width, height};
  // Reported as a full change, since nothing can be said about the buffer's contents.
  if (!Target(pixels, width, height, pitch)) return {whole};
  bool fresh = std::exchange(targetFresh_, false);
  ++frame_;
  ListOps();
  // The last opaque fill of the whole screen hides everything before it, the clear included.
  size_t from = 0;
  bool covered = false;
  for (size_t i = ops_.size(); i-- > 0 && !covered;) {
    const Op& op = ops_[i];
    // Only plain fills, which have texture id 0, qualify: a texture may have transparent pixels
    // even when drawn at full alpha.
    if (op.textureId == 0 && op.a == 255 && op.x <= 0 && op.y <= 0 && op.x + op.w >= width && op.y + op.h >= height) {
      from = i;
      covered = true;
    }
  }
  std::optional<Color32> clear;
  // Left empty under an opaque backdrop. If the backdrop then goes away, clear differs from
  // previousClear_ and the whole screen is redrawn.
  if (frame.clear && !covered) clear = ToColor32(*frame.clear);

  std::vector<PixelRect> changed;
  // A partial redraw needs the old pixels in place, a known colour beneath them and the same clear
  // as before. Without a clear colour the pixels underneath come from elsewhere, and this painter
  // could not restore them.
  if (frame.kept && frame.clear && !fresh && clear == previousClear_) {
    // Where the list is the same, the pixels are too.
    size_t n = previousOps_.size(), m = ops_.size();
    if (n == m) {
      for (size_t i = 0; i < n; ++i)
        if (!ops_[i].SameDraw(previousOps_[i])) {
          // Both places are needed: the old one to remove what was there, the new one to show what
          // is there now.
          changed.push_back(Bounds(previousOps_[i]));
          changed.push_back(Bounds(ops_[i]));
        }
    } else {
      // Items were added or removed, so the equal runs at both ends are set aside and the middle
      // counts as changed. From A B C to A X B C, the head is 1 and the tail 2, which leaves just
      // X. Taking head off the tail's limit keeps an item from being counted in both runs.
      size_t head = 0, tail = 0;
      while (head < std::min(n, m) && ops_[head].SameDraw(previousOps_[head])) ++head;
      while (tail < std::min(n, m) - head && ops_[m - 1 - tail].SameDraw(previousOps_[n - 1 - tail])) ++tail;
      for (size_t i = head; i < n - tail; ++i) changed.push_back(Bounds(previousOps_[i]));
      for (size_t i = head; i < m - tail; ++i) changed.push_back(Bounds(ops_[i]));
    }
    changed = Merge(std::move(changed));
    // A scaled copy cut by a clip samples its source a little differently from a whole one:
    // a rectangle that touches one takes all of it.
    for (bool grown = true; grown;) {
      grown = false;
      for (size_t i = from; i < ops_.size(); ++i) {
        const Op& op = ops_[i];
        // Plain fills and copies at their own size come out the same under a clip, so they need no
        // widening.
        if (op.textureId == 0 || (op.w == op.srcW && op.h == op.srcH)) continue;
        PixelRect b = Bounds(op);
        for (PixelRect& r : changed)
          if (Overlap(r, b) && Union(r, b) != r) {
            r = Union(r, b);
            grown = true;
          }
      }
      // A grown rectangle may now overlap another or touch a further scaled copy, hence another
      // round until nothing grows.
      if (grown) changed = Merge(std::move(changed));
    }
  } else {
    changed = {whole};
  }
  // Within each rectangle the picture is rebuilt from the bottom up. Drawing a translucent item
  // over its own old pixels would blend it twice.
  for (const PixelRect& r : changed) {
    SDL_Rect clip{r.x, r.y, r.w, r.h};
    SDL_RenderSetClipRect(renderer_, &clip);
    if (clear) {
      // Without blending, the clear colour replaces the old pixels even when it is not opaque.
      SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
      SDL_SetRenderDrawColor(renderer_, clear->r, clear->g, clear->b, clear->a);
      SDL_RenderFillRect(renderer_, &clip);
    }
    Replay(from, &r);
  }
  SDL_RenderSetClipRect(renderer_, nullptr);
  // SDL may hold commands back in a batch. The caller reads the buffer directly, so they must be
  // carried out before returning.
  SDL_RenderFlush(renderer_);
  // This frame's list becomes the one to compare with next time. It is then compared and measured
  // but not replayed, so it may name textures that are destroyed below.
  previousOps_.swap(ops_);
  ops_.clear();
  previousClear_ = clear;
  // Texts not drawn this frame are gone from the screen; their textures go too.
  std::erase_if(texts_, [&](auto& entry) {
    if (entry.second.usedFrame == frame_) return false;
    SDL_DestroyTexture(entry.second.texture);
    return true;
  });
  return changed;
}

// Fills ops_ back to front: canvases by sortingOrder, with ties left in scene and root order, and
// in each tree a parent before its children. Later entries therefore cover earlier ones.
void SdlUiPainter::ListOps() {
  ops_.clear();
  std::vector<std::pair<const Canvas*, GameObject*>> canvases;
  for (Scene* scene : Engine::Get().LoadedScenes())
    for (GameObject* root : scene->roots())
      if (auto* canvas = root->GetComponent<Canvas>(); root->activeSelf() && Visible(canvas))
        canvases.emplace_back(canvas, root);
  std::stable_sort(canvases.begin(), canvases.end(),
                   [](const auto& a, const auto& b) { return a.first->sortingOrder < b.first->sortingOrder; });
  // A canvas root is given the whole screen as its box, and its children are laid out from there.
  ScreenRect screen{0, 0, static_cast<float>(width_), static_cast<float>(height_)};
  for (auto& [canvas, root] : canvases) {
    float alpha = 1;
    if (auto* group = root->GetComponent<CanvasGroup>(); Visible(group)) alpha = group->alpha();
    float scale = canvas->ScaleFactor(width_, height_);
    DrawImage(root, screen, alpha);
    DrawText(root, screen, scale, alpha);
    for (GameObject* child : root->children()) DrawTree(child, screen, scale, alpha);
  }
}

// Draws the list from the given index on. The clip rectangle set by Paint is what limits the
// pixels; the test against it here just saves work.
void SdlUiPainter::Replay(size_t from, const PixelRect* clip) {
  for (size_t i = from; i < ops_.size(); ++i) {
    const Op& op = ops_[i];
    if (clip && !Overlap(Bounds(op), *clip)) continue;
    SDL_FRect dst{op.x, op.y, op.w, op.h};
    if (op.textureId == 0) {
      // Opaque fills skip blending: a full-screen backdrop is then a plain fill, many times cheaper.
      SDL_SetRenderDrawBlendMode(renderer_, op.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
      SDL_SetRenderDrawColor(renderer_, op.r, op.g, op.b, op.a);
      SDL_RenderFillRectF(renderer_, &dst);
      continue;
    }
    // Tint and alpha are state kept on the texture, and one sprite may appear in several entries,
    // so both are set before each copy.
    SDL_SetTextureColorMod(op.texture, op.r, op.g, op.b);
    SDL_SetTextureAlphaMod(op.texture, op.a);
    SDL_Rect src{op.srcX, op.srcY, op.srcW, op.srcH};
    SDL_RenderCopyF(renderer_, op.texture, op.wholeSource ? nullptr : &src, &dst);
  }
}

// The group alpha is passed down by value, so it fades this object and its descendants but not its
// siblings: a 0.5 group inside another gives 0.25. At zero the whole subtree is skipped.
void SdlUiPainter::DrawTree(GameObject* object, const ScreenRect& parent, float scale, float alpha) {
  if (!object->activeSelf() || object->IsDestroyPending()) return;
  ScreenRect r = ChildRect(object, parent, scale);
  if (auto* group = object->GetComponent<CanvasGroup>(); Visible(group)) alpha *= group->alpha();
  if (alpha <= 0) return;
  DrawImage(object, r, alpha);
  DrawText(object, r, scale, alpha);
  for (GameObject* child : object->children()) DrawTree(child, r, scale, alpha);
}

void SdlUiPainter::DrawImage(GameObject* object, const ScreenRect& r, float alpha) {
  auto* image = object->GetComponent<Image>();
  if (!Visible(image) || r.width <= 0 || r.height <= 0) return;
  Color c = image->color;
  if (object->GetComponent<Button>()) {
    // Pressed and hovered buttons answer the pointer visibly.
    auto self = object->Weak().lock();
    // Pressed is tested first, so a button that is both pressed and hovered is darkened. The
    // button's alpha is not changed.
    float k = self == pressed_.lock() ? 0.75f : self == hovered_.lock() ? 1.15f : 1.0f;
    c = {c.r * k, c.g * k, c.b * k, c.a};
  }
  float a = c.a * alpha;
  float fill = image->fillAmount();
  if (a <= 0 || fill <= 0) return;
  SDL_FRect dst = TopDown(r, height_);
  CachedSprite* sprite = image->spriteName.empty() ? nullptr : Sprite(image->spriteName);
  if (!sprite || !sprite->texture) {
    // Reached when no sprite is named or it cannot be had. The image is then a plain coloured box,
    // or nothing at all, as its own flag says.
    if (!image->plainWithoutSprite) return;
    dst.w *= fill;
    ops_.push_back(Op{.x = dst.x, .y = dst.y, .w = dst.w, .h = dst.h,
                      .r = Channel(c.r), .g = Channel(c.g), .b = Channel(c.b), .a = Channel(a)});
    return;
  }
  // The part of the sprite shown and where, before the fill amount cuts both from the left.
  float srcX = 0, srcY = 0, srcW = static_cast<float>(sprite->w), srcH = static_cast<float>(sprite->h);
  float spriteAspect = srcW / srcH, boxAspect = dst.w / dst.h;
  // Contain shrinks the destination and keeps the whole sprite. A 200 by 100 sprite in a 100 by
  // 100 box is drawn 50 high, moved down by 25.
  if (image->fit == ImageFit::Contain) {
    if (spriteAspect > boxAspect) {
      float h = dst.w / spriteAspect;
      dst.y += (dst.h - h) / 2;
      dst.h = h;
    } else {
      float w = dst.h * spriteAspect;
      dst.x += (dst.w - w) / 2;
      dst.w = w;
    }
  } else if (image->fit == ImageFit::Cover) {
    // Cover keeps the box and trims the source instead. The same sprite and box use a part 100
    // wide, starting at 50.
    if (spriteAspect > boxAspect) {
      srcW = srcH * boxAspect;
      srcX = (sprite->w - srcW) / 2;
    } else {
      srcH = srcW / boxAspect;
      srcY = (sprite->h - srcH) / 2;
    }
  }
  // The source width is cut by the same factor below, so a fill of 0.25 shows the left quarter
  // instead of squeezing the picture.
  dst.w *= fill;
  ops_.push_back(Op{.textureId = sprite->id, .texture = sprite->texture, .wholeSource = false,
                    .srcX = static_cast<int>(std::lround(srcX)), .srcY = static_cast<int>(std::lround(srcY)),
                    .srcW = std::max(1, static_cast<int>(std::lround(srcW * fill))),
                    .srcH = std::max(1, static_cast<int>(std::lround(srcH))),
                    .x = dst.x, .y = dst.y, .w = dst.w, .h = dst.h,
                    .r = Channel(c.r), .g = Channel(c.g), .b = Channel(c.b), .a = Channel(a)});
}

void SdlUiPainter::DrawText(GameObject* object, const ScreenRect& r, float scale, float alpha) {
  auto* text = object->GetComponent<Text>();
  if (!Visible(text) || text->text.empty() || r.width <= 0) return;
  float a = text->color.a * alpha;
  if (a <= 0) return;
  // The object's own vertical scale goes into the font size, so scaled text is rendered at its
  // final size and not stretched.
  int pixelSize = std::max(1, static_cast<int>(std::lround(text->fontSize * scale * object->localScale.y)));
  std::string file = font_.file;
  int index = font_.index;
  // A fontName that is not a regular file is passed over, and the painter's default font is used.
  if (!text->fontName.empty()) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(text->fontName, ec)) {
      file = text->fontName;
      index = 0;
    }
  }
  if (file.empty()) return;
  // Kept between 1 and pixelSize, so fitting the text can shrink it but not enlarge it.
  int minPixelSize = std::clamp(static_cast<int>(std::lround(text->minFontSize * scale * object->localScale.y)), 1,
                                pixelSize);
  Uint8 red = Channel(text->color.r), green = Channel(text->color.g), blue = Channel(text->color.b);
  int align = text->alignment == TextAlignment::Center  ? TTF_WRAPPED_ALIGN_CENTER
              : text->alignment == TextAlignment::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                        : TTF_WRAPPED_ALIGN_LEFT;
  SDL_FRect box = TopDown(r, height_);
  int boxW = std::max(1, static_cast<int>(r.width)), boxH = std::max(1, static_cast<int>(r.height));
  // Colour is part of the cache key but alpha is not: a fading text reuses its texture, while a
  // recoloured one is rendered anew.
  CachedText* rendered =
      RenderedText({text->text, file, pixelSize, minPixelSize, boxW, boxH, align, red, green, blue}, index);
  if (!rendered) return;
  // Never past the box: what the layout could not make fit is cut at its edges.
  int srcW = std::min(rendered->w, boxW), srcH = std::min(rendered->h, boxH);
  float w = static_cast<float>(srcW), h = static_cast<float>(srcH);
  float x = box.x;
  if (text->alignment == TextAlignment::Center) x = box.x + (box.w - w) / 2;
  else if (text->alignment == TextAlignment::Right) x = box.x + box.w - w;
  // Source and destination have the same size and sit on whole pixels, so the glyphs are not
  // resampled and Paint does not treat the text as a scaled copy.
  ops_.push_back(Op{.textureId = rendered->id, .texture = rendered->texture,
                    .wholeSource = srcW == rendered->w && srcH == rendered->h, .srcW = srcW, .srcH = srcH,
                    .x = std::round(x), .y = std::round(box.y + (box.h - h) / 2), .w = w, .h = h,
                    .r = 255, .g = 255, .b = 255, .a = Channel(a)});
}

// Looks for the largest size, from pixelSize down to minPixelSize, whose wrapped lines fit the
// height. If even the smallest is too tall, lines are dropped and the last one kept gets an
// ellipsis. Without a usable font it returns early with no widths.
SdlUiPainter::TextLayout SdlUiPainter::LayOutText(const std::string& text, const std::string& fontFile, int fontIndex,
                                                  int pixelSize, int minPixelSize, int width, int height) {
  TextLayout layout;
  minPixelSize = std::clamp(minPixelSize, 1, std::max(1, pixelSize));
  TTF_Font* font = nullptr;
  // Each step takes off about a sixteenth and at least one pixel: 32, 30, 28, 26. The outer max
  // lands exactly on minPixelSize, where the loop ends whether or not the text fits.
  for (int size = std::max(1, pixelSize);; size = std::max(minPixelSize, std::min(size - 1, size * 15 / 16))) {
    font = Font(fontFile, fontIndex, size);
    if (!font) return layout;
    layout.pixelSize = size;
    layout.lineHeight = std::max(1, TTF_FontLineSkip(font));
    layout.lines = BreakLines(font, text, std::max(1, width));
    if (static_cast<int>(layout.lines.size()) * layout.lineHeight <= height || size == minPixelSize) break;
  }
  // A height of 50 with lines of 20 has room for 2. One line is kept even in a box lower than a
  // line.
  size_t room = static_cast<size_t>(std::max(1, height / layout.lineHeight));
  if (layout.lines.size() > room) {
    layout.cut = true;
    layout.lines.resize(room);
    std::string& last = layout.lines.back();
    static const std::string kEllipsis = "…";
    while (!last.empty() && (last.back() == ' ' || WidthOf(font, last + kEllipsis) > width)) {
      // Steps back over UTF-8 continuation bytes, so a whole character is removed. If nothing fits
      // beside the ellipsis, it stands alone.
      size_t i = last.size() - 1;
      while (i > 0 && (static_cast<unsigned char>(last[i]) & 0xC0) == 0x80) --i;
      last.erase(i);
    }
    last += kEllipsis;
  }
  for (const auto& line : layout.lines) layout.widths.push_back(WidthOf(font, line));
  return layout;
}

// Opened fonts are kept per file, face and size until the painter is destroyed, so trying several
// sizes in LayOutText opens each of them once.
TTF_Font* SdlUiPainter::Font(const std::string& file, int index, int pixelSize) {
  auto key = std::make_tuple(file, index, pixelSize);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  TTF_Font* f = TTF_OpenFontIndex(file.c_str(), pixelSize, index);
  if (!f) Log::Error("font " + file + " cannot be opened: " + TTF_GetError());
  // A failed open is remembered too, so that it is reported once.
  fonts_[key] = f;
  return f;
}

SdlUiPainter::CachedText* SdlUiPainter::RenderedText(const TextKey& key, int index) {
  if (auto it = texts_.find(key); it != texts_.end()) {
    // Marks the text as in use. Paint destroys the textures whose stamp is not the current frame.
    it->second.usedFrame = frame_;
    return &it->second;
  }
  TextLayout layout = LayOutText(key.text, key.file, index, key.size, key.minSize, key.width, key.height);
  TTF_Font* font = layout.pixelSize > 0 ? Font(key.file, index, layout.pixelSize) : nullptr;
  if (!font) return nullptr;
  ++textRenders_;
  std::string lines;
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    if (i > 0) lines += '\n';
    lines += layout.lines[i];
  }
  // The alignment is state on the cached font, which other texts share, so it is set before each
  // rendering.
  TTF_SetFontWrappedAlign(font, key.align);
  // In its colour: a colour modulation when drawn would take SDL's slow blending loop. Wrapped
  // at line feeds only: the lines are already set.
  SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(font, lines.empty() ? " " : lines.c_str(),
                                                  SDL_Color{key.r, key.g, key.b, 255}, 0);
  if (!s) return nullptr;
  SDL_Texture* t = SDL_CreateTextureFromSurface(renderer_, s);
  // The id comes from a counter because a texture's address may be reused once it is destroyed.
  // Width and height are read before the surface is freed.
  CachedText entry{t, ++nextTextureId_, s->w, s->h, frame_};
  SDL_FreeSurface(s);
  if (!t) return nullptr;
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  return &texts_.emplace(key, entry).first->second;
}

SdlUiPainter::CachedSprite* SdlUiPainter::Sprite(const std::string& name) {
  if (auto it = spriteCache_.find(name); it != spriteCache_.end()) return &it->second;
  if (!sprites_) return nullptr;
  std::optional<std::vector<uint8_t>> bytes = sprites_(name);
  // No value is not cached, so the source is asked again at the next use. Empty or undecodable
  // bytes, in contrast, leave an entry without a texture.
  if (!bytes) return nullptr;
  CachedSprite& entry = spriteCache_[name];  // an absent sprite is asked for once
  if (bytes->empty()) return &entry;
  // The bytes are wrapped, not copied, and must stay until decoding is done. The 1 passed to
  // IMG_Load_RW makes it close the stream, on failure too.
  SDL_RWops* rw = SDL_RWFromConstMem(bytes->data(), static_cast<int>(bytes->size()));
  SDL_Surface* s = rw ? IMG_Load_RW(rw, 1) : nullptr;
  if (!s) {
    Log::Warning("sprite " + name + " cannot be decoded: " + IMG_GetError());
    return &entry;
  }
  entry.texture = SDL_CreateTextureFromSurface(renderer_, s);
  entry.id = ++nextTextureId_;
  entry.w = s->w;
  entry.h = s->h;
  SDL_FreeSurface(s);
  if (entry.texture) SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
  return &entry;
}

}  // namespace ferry::platform
