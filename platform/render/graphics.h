#pragma once
// Copies between render targets.

#include "ferry/platform/render/render_target.h"

namespace ferry::platform::Graphics {

// Copies src into dest, scaled (nearest pixel) when the sizes differ. src and dest may not be the
// same target.
void Blit(const RenderTarget& src, RenderTarget& dest);

}  // namespace ferry::platform::Graphics
