#pragma once
// The render seam: what the engine draws with, behind interfaces an engine team can implement for
// its own renderer.
//
//   render_target.h   RenderTarget: CPU RGBA pixels, top-down; the active target reads come from
//   texture.h         Texture2D: RGB24 / RGBA32 pixels read from the active target, JPEG and PNG
//   graphics.h        Graphics::Blit between targets
//   camera.h          Camera and its post-render step (post_render_handler.h)
//   ui_painter.h      UiPainter: draws the UI over the screen once the cameras are done
//   display.h         Display: where finished frames go; OffscreenDisplay for tests and CI
//   render_system.h   RenderSystem: owns the screen, runs the render phase, takes screen captures
//
// Coordinates: storage is top-down everywhere; rectangles handed to reads (Rect) and texture pixel
// positions count from the bottom-left, as the game's code expects. Main thread only, except the
// encoders and the writing of screen captures.

#include "ferry/platform/render/camera.h"
#include "ferry/platform/render/display.h"
#include "ferry/platform/render/graphics.h"
#include "ferry/platform/render/post_render_handler.h"
#include "ferry/platform/render/rect.h"
#include "ferry/platform/render/render_system.h"
#include "ferry/platform/render/render_target.h"
#include "ferry/platform/render/texture.h"
#include "ferry/platform/render/ui_painter.h"
