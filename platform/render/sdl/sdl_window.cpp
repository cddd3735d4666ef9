/*
 * Opens an SDL2 desktop window, puts finished CPU frames on it and turns SDL's input into the
 * window's own events. Open settles on one of two paths: an accelerated renderer with a streaming
 * texture, or, when renderer_ stays null, conversion straight into the window's surface. Show
 * updates just the changed rectangles unless stale_, a new frame size or a missing list calls for
 * the whole frame. PollEvents feeds back into Show by setting stale_, and it scales pointer
 * positions by the frame size Show last recorded.
 */
#include "ferry/platform/render/sdl/sdl_window.h"

#include <SDL.h>

#include <algorithm>

#include "ferry/platform/application.h"
#include "ferry/platform/log.h"
#include "ferry/platform/startup_logo.h"

namespace ferry::platform {

// Returns null on failure, with the reason in error when the caller passed one. Once the window
// object exists, its destructor does the clean-up for a failed start as well as for a normal
// close.
std::unique_ptr<SdlWindow> SdlWindow::Open(const std::string& title, int width, int height, std::string* error,
                                           RendererKind kind) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + SDL_GetError();
    // SDL_Quit also lets go of the D-Bus connection that the video start-up may have opened.
    SDL_Quit();
    return nullptr;
  };
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return fail("no video");
  std::unique_ptr<SdlWindow> w(new SdlWindow());
  // The SDL error is copied before the reset, because the destructor makes further SDL calls that
  // could replace it.
  auto failWith = [&](const std::string& what) {
    if (error) *error = what + ": " + SDL_GetError();
    w.reset();
    return nullptr;
  };
  w->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!w->window_) return failWith("no window");
  // Software all the way: otherwise SDL may back the window's surface with a GL renderer of its own.
  if (kind == RendererKind::Software) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // A failure here is not fatal: renderer_ stays null and the surface branch below takes over.
  if (kind == RendererKind::Auto) w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_ACCELERATED);
  if (w->renderer_) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(w->renderer_, &info) == 0 && info.name) w->rendererName_ = info.name;
  } else {
    // Software: frames are converted straight into the window's surface, one pass, no renderer.
    if (!SDL_GetWindowSurface(w->window_)) return failWith("no window surface");
    w->rendererName_ = "software (window surface)";
  }
  w->ShowStartupLogo();
  // While the window runs, a copy reaches the desktop's clipboard.
  Application::SetClipboardHook([](const std::string& text) {
    if (SDL_SetClipboardText(text.c_str()) != 0) Log::Warning(std::string("[Clipboard] ") + SDL_GetError());
  });
  return w;
}

// The clipboard hook goes first since it calls into SDL. The texture goes before its renderer,
// because destroying a renderer frees its textures too, and the window goes after both.
SdlWindow::~SdlWindow() {
  Application::SetClipboardHook({});
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  SDL_Quit();
}

// Size in real pixels, which on a high-DPI screen can exceed the size in window units. Both values
// are at least 1, even if SDL reports nothing or zero.
void SdlWindow::DrawableSize(int* w, int* h) const {
  *w = *h = 0;
  if (renderer_) SDL_GetRendererOutputSize(renderer_, w, h);
  else SDL_GetWindowSizeInPixels(window_, w, h);
  *w = std::max(*w, 1);
  *h = std::max(*h, 1);
}

int SdlWindow::width() const {
  int w, h;
  DrawableSize(&w, &h);
  return w;
}

int SdlWindow::height() const {
  int w, h;
  DrawableSize(&w, &h);
  return h;
}

void SdlWindow::ShowStartupLogo() {
  // A plain mark: the platform's logo is not the game's, and it is meant to be seen for a moment.
  int w = width(), h = height();
  // The mark is a centred square ring, a fifth of the shorter side. For 1280 x 720 the outer
  // square is 144 wide at (568, 288), and the hole is 72 wide at (604, 324).
  int side = std::min(w, h) / 5;
  SDL_Rect outer{(w - side) / 2, (h - side) / 2, side, side};
  SDL_Rect inner{outer.x + side / 4, outer.y + side / 4, side / 2, side / 2};
  if (renderer_) {
    SDL_SetRenderDrawColor(renderer_, 18, 22, 30, 255);
    SDL_RenderClear(renderer_);
    SDL_SetRenderDrawColor(renderer_, 64, 156, 255, 255);
    SDL_RenderFillRect(renderer_, &outer);
    SDL_SetRenderDrawColor(renderer_, 18, 22, 30, 255);
    SDL_RenderFillRect(renderer_, &inner);
    SDL_RenderPresent(renderer_);
    return;
  }
  SDL_Surface* s = SDL_GetWindowSurface(window_);
  if (!s) return;
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 18, 22, 30));
  SDL_FillRect(s, &outer, SDL_MapRGB(s->format, 64, 156, 255));
  SDL_FillRect(s, &inner, SDL_MapRGB(s->format, 18, 22, 30));
  SDL_UpdateWindowSurface(window_);
}

// While the logo is up, frames passed in are dropped and the logo is drawn again. The first frame
// after it is shown whole, since the window holds none of the earlier ones.
void SdlWindow::Show(const uint8_t* pixels, int width, int height, int pitch, const std::vector<PixelRect>* changed) {
  if (showingLogo_) {
    if (!StartupLogo::StopRequested()) {
      ShowStartupLogo();
      return;
    }
    showingLogo_ = false;
    stale_ = true;
  }
  frameW_ = width;
  frameH_ = height;
  // A partial update is right only on top of the previous frame at the same size. Past this test,
  // changed is not null wherever whole is false.
  bool whole = stale_ || !changed || width != textureW_ || height != textureH_;
  stale_ = false;
  if (!renderer_) {
    SDL_Surface* s = SDL_GetWindowSurface(window_);  // a new one after a resize
    if (!s) return;
    if (s->w != width || s->h != height) {
      // The window changed size since the frame was drawn: scale this one, the next one fits.
      SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(pixels), width, height, 32, pitch,
                                                              SDL_PIXELFORMAT_RGBA32);
      if (frame) SDL_BlitScaled(frame, nullptr, s, nullptr);
      SDL_FreeSurface(frame);
      SDL_UpdateWindowSurface(window_);
      // The surface now holds a scaled picture, so the next frame's changed rectangles alone would
      // not repair it.
      stale_ = true;
      return;
    }
    // No texture exists on this path; the two fields just remember the size of the frame on the
    // surface.
    textureW_ = width;
    textureH_ = height;
    if (whole) {
      SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGBA32, pixels, pitch, s->format->format, s->pixels, s->pitch);
      SDL_UpdateWindowSurface(window_);
      return;
    }
    if (changed->empty()) return;
    std::vector<SDL_Rect> rects;
    for (const PixelRect& r : *changed) {
      SDL_Rect c{r.x, r.y, r.w, r.h};
      SDL_Rect all{0, 0, width, height};
      // Clipping keeps the pointer arithmetic below inside both buffers: x = -10 with w = 30
      // becomes x = 0 with w = 20, and a rectangle wholly outside is skipped.
      if (!SDL_IntersectRect(&c, &all, &c)) continue;
      SDL_ConvertPixels(c.w, c.h, SDL_PIXELFORMAT_RGBA32, pixels + static_cast<size_t>(c.y) * pitch + c.x * 4, pitch,
                        s->format->format,
                        static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(c.y) * s->pitch +
                            c.x * s->format->BytesPerPixel,
                        s->pitch);
      rects.push_back(c);
    }
    if (!rects.empty()) SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
    return;
  }
  if (!texture_ || textureW_ != width || textureH_ != height) {
    if (texture_) SDL_DestroyTexture(texture_);
    // Zeroed until creation succeeds, so that after a failure the next frame tries again and is
    // uploaded whole.
    textureW_ = textureH_ = 0;
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture_) {
      Log::Error(std::string("the window cannot show frames: ") + SDL_GetError());
      return;
    }
    textureW_ = width;
    textureH_ = height;
  }
  // The texture keeps the last frame; the renderer's back buffer does not, so it is drawn whole.
  if (whole) {
    SDL_UpdateTexture(texture_, nullptr, pixels, pitch);
  } else {
    for (const PixelRect& r : *changed) {
      SDL_Rect c{r.x, r.y, r.w, r.h};
      SDL_Rect all{0, 0, width, height};
      if (SDL_IntersectRect(&c, &all, &c))
        SDL_UpdateTexture(texture_, &c, pixels + static_cast<size_t>(c.y) * pitch + c.x * 4, pitch);
    }
  }
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

// Drains SDL's queue without waiting and returns the events in order. Close can appear twice in
// one batch, as SDL may follow the closing of the last window with SDL_QUIT.
std::vector<SdlWindow::Event> SdlWindow::PollEvents() {
  std::vector<Event> out;
  int winW = 1, winH = 1;
  SDL_GetWindowSize(window_, &winW, &winH);
  // Window coordinates (top-down, in window units) to frame pixels (bottom-up).
  auto at = [&](Event::Kind kind, int id, float wx, float wy) {
    // With an 800 x 600 window and a 1600 x 1200 frame, a click at (200, 150) becomes x = 400, y =
    // 1200 - 300 = 900.
    float x = wx * frameW_ / std::max(1, winW), y = frameH_ - wy * frameH_ / std::max(1, winH);
    out.push_back({kind, id, x, y});
  };
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        out.push_back({Event::Kind::Close});
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) out.push_back({Event::Kind::Close});
        else if (e.window.event == SDL_WINDOWEVENT_LEAVE) out.push_back({Event::Kind::PointerLeave});
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          stale_ = true;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        // Touches arrive as finger events; their mouse copies would click twice.
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        at(e.type == SDL_MOUSEBUTTONDOWN ? Event::Kind::PointerDown : Event::Kind::PointerUp, 0, e.button.x,
           e.button.y);
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which != SDL_TOUCH_MOUSEID) at(Event::Kind::PointerMove, 0, e.motion.x, e.motion.y);
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERUP:
      case SDL_FINGERMOTION: {
        Event::Kind kind = e.type == SDL_FINGERDOWN ? Event::Kind::PointerDown
                           : e.type == SDL_FINGERUP ? Event::Kind::PointerUp
                                                    : Event::Kind::PointerMove;
        // SDL gives finger positions as fractions of the window, hence the scaling to window units
        // first. Ids start one higher because 0 is the mouse.
        at(kind, 1 + static_cast<int>(e.tfinger.fingerId), e.tfinger.x * winW, e.tfinger.y * winH);
        break;
      }
      case SDL_KEYDOWN:
        // Holding the key down gives one Confirm or Cancel, not a stream of them.
        if (e.key.repeat) break;
        if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) out.push_back({Event::Kind::Confirm});
        else if (e.key.keysym.sym == SDLK_ESCAPE) out.push_back({Event::Kind::Cancel});
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace ferry::platform
