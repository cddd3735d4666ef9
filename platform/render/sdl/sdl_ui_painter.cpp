#include "platform/render/sdl/sdl_ui_painter.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/canvas_group.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"

namespace ferry::platform {

namespace {

Uint8 Channel(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

// Pixel rectangle in SDL's top-down coordinates.
SDL_FRect TopDown(const ScreenRect& r, int screenHeight) {
  return {r.x, screenHeight - (r.y + r.height), r.width, r.height};
}

bool Visible(const Component* c) { return c && c->enabled(); }

}  // namespace

SdlUiPainter::SdlUiPainter(FontFace font) : font_(std::move(font)) {
  if (!TTF_WasInit() && TTF_Init() != 0) Log::Error(std::string("SDL_ttf: ") + TTF_GetError());
  IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
}

SdlUiPainter::~SdlUiPainter() {
  DropTextures();
  for (auto& [key, f] : fonts_) TTF_CloseFont(f);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
}

void SdlUiPainter::SetSpriteSource(SpriteSource source) {
  sprites_ = std::move(source);
  for (auto& [name, s] : spriteCache_)
    if (s.texture) SDL_DestroyTexture(s.texture);
  spriteCache_.clear();
}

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

bool SdlUiPainter::Target(uint8_t* pixels, int width, int height, int pitch) {
  if (renderer_ && pixels == pixels_ && width == width_ && height == height_ && pitch == pitch_) return true;
  // Textures belong to the renderer they were made with: a new target starts the caches afresh.
  DropTextures();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
  renderer_ = nullptr;
  surface_ = SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 32, pitch, SDL_PIXELFORMAT_RGBA32);
  if (surface_) renderer_ = SDL_CreateSoftwareRenderer(surface_);
  if (!renderer_) {
    Log::Error(std::string("the UI painter has no renderer: ") + SDL_GetError());
    return false;
  }
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  pixels_ = pixels;
  width_ = width;
  height_ = height;
  pitch_ = pitch;
  return true;
}

void SdlUiPainter::PaintPixels(uint8_t* pixels, int width, int height, int pitch) {
  if (!Target(pixels, width, height, pitch)) return;
  ++frame_;
  std::vector<std::pair<const Canvas*, GameObject*>> canvases;
  for (Scene* scene : Engine::Get().LoadedScenes())
    for (GameObject* root : scene->roots())
      if (auto* canvas = root->GetComponent<Canvas>(); root->activeSelf() && Visible(canvas))
        canvases.emplace_back(canvas, root);
  std::stable_sort(canvases.begin(), canvases.end(),
                   [](const auto& a, const auto& b) { return a.first->sortingOrder < b.first->sortingOrder; });
  ScreenRect screen{0, 0, static_cast<float>(width), static_cast<float>(height)};
  for (auto& [canvas, root] : canvases) {
    float alpha = 1;
    if (auto* group = root->GetComponent<CanvasGroup>(); Visible(group)) alpha = group->alpha();
    float scale = canvas->ScaleFactor(width, height);
    DrawImage(root, screen, alpha);
    DrawText(root, screen, scale, alpha);
    for (GameObject* child : root->children()) DrawTree(child, screen, scale, alpha);
  }
  SDL_RenderFlush(renderer_);
  // Texts not drawn this frame are gone from the screen; their textures go too.
  std::erase_if(texts_, [&](auto& entry) {
    if (entry.second.usedFrame == frame_) return false;
    SDL_DestroyTexture(entry.second.texture);
    return true;
  });
}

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
    float k = self == pressed_.lock() ? 0.75f : self == hovered_.lock() ? 1.15f : 1.0f;
    c = {c.r * k, c.g * k, c.b * k, c.a};
  }
  float a = c.a * alpha;
  float fill = image->fillAmount();
  if (a <= 0 || fill <= 0) return;
  SDL_FRect dst = TopDown(r, height_);
  dst.w *= fill;
  CachedSprite* sprite = image->spriteName.empty() ? nullptr : Sprite(image->spriteName);
  if (sprite && sprite->texture) {
    SDL_SetTextureColorMod(sprite->texture, Channel(c.r), Channel(c.g), Channel(c.b));
    SDL_SetTextureAlphaMod(sprite->texture, Channel(a));
    SDL_Rect src{0, 0, std::max(1, static_cast<int>(std::lround(sprite->w * fill))), sprite->h};
    SDL_RenderCopyF(renderer_, sprite->texture, &src, &dst);
    return;
  }
  // Opaque fills skip blending: a full-screen backdrop is then a plain fill, many times cheaper.
  Uint8 alpha8 = Channel(a);
  SDL_SetRenderDrawBlendMode(renderer_, alpha8 == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer_, Channel(c.r), Channel(c.g), Channel(c.b), alpha8);
  SDL_RenderFillRectF(renderer_, &dst);
}

void SdlUiPainter::DrawText(GameObject* object, const ScreenRect& r, float scale, float alpha) {
  auto* text = object->GetComponent<Text>();
  if (!Visible(text) || text->text.empty() || r.width <= 0) return;
  float a = text->color.a * alpha;
  if (a <= 0) return;
  int pixelSize = std::max(1, static_cast<int>(std::lround(text->fontSize * scale * object->localScale.y)));
  std::string file = font_.file;
  int index = font_.index;
  if (!text->fontName.empty()) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(text->fontName, ec)) {
      file = text->fontName;
      index = 0;
    }
  }
  if (file.empty()) return;
  CachedText* rendered = RenderedText({text->text, file, pixelSize, static_cast<int>(r.width)}, index);
  if (!rendered) return;
  SDL_FRect box = TopDown(r, height_);
  float w = static_cast<float>(rendered->w), h = static_cast<float>(rendered->h);
  float x = box.x;
  if (text->alignment == TextAlignment::Center) x = box.x + (box.w - w) / 2;
  else if (text->alignment == TextAlignment::Right) x = box.x + box.w - w;
  SDL_FRect dst{std::round(x), std::round(box.y + (box.h - h) / 2), w, h};
  SDL_SetTextureColorMod(rendered->texture, Channel(text->color.r), Channel(text->color.g), Channel(text->color.b));
  SDL_SetTextureAlphaMod(rendered->texture, Channel(a));
  SDL_RenderCopyF(renderer_, rendered->texture, nullptr, &dst);
}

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
    it->second.usedFrame = frame_;
    return &it->second;
  }
  TTF_Font* font = Font(key.file, index, key.size);
  if (!font) return nullptr;
  ++textRenders_;
  // Rendered white: the colour and alpha are applied as modulation when drawn, so a fade or a
  // colour change costs no new rasterisation.
  SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(font, key.text.c_str(), SDL_Color{255, 255, 255, 255},
                                                  static_cast<Uint32>(std::max(1, key.wrap)));
  if (!s) return nullptr;
  SDL_Texture* t = SDL_CreateTextureFromSurface(renderer_, s);
  CachedText entry{t, s->w, s->h, frame_};
  SDL_FreeSurface(s);
  if (!t) return nullptr;
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  return &texts_.emplace(key, entry).first->second;
}

SdlUiPainter::CachedSprite* SdlUiPainter::Sprite(const std::string& name) {
  if (auto it = spriteCache_.find(name); it != spriteCache_.end()) return &it->second;
  if (!sprites_) return nullptr;
  std::optional<std::vector<uint8_t>> bytes = sprites_(name);
  if (!bytes) return nullptr;
  CachedSprite& entry = spriteCache_[name];  // an absent sprite is asked for once
  if (bytes->empty()) return &entry;
  SDL_RWops* rw = SDL_RWFromConstMem(bytes->data(), static_cast<int>(bytes->size()));
  SDL_Surface* s = rw ? IMG_Load_RW(rw, 1) : nullptr;
  if (!s) {
    Log::Warning("sprite " + name + " cannot be decoded: " + IMG_GetError());
    return &entry;
  }
  entry.texture = SDL_CreateTextureFromSurface(renderer_, s);
  entry.w = s->w;
  entry.h = s->h;
  SDL_FreeSurface(s);
  if (entry.texture) SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
  return &entry;
}

}  // namespace ferry::platform
