/*
 * Copies pixels between targets, whole when the sizes match and by nearest pixel otherwise.
 */
#include "ferry/platform/render/graphics.h"

#include <cstring>
#include <vector>

namespace ferry::platform::Graphics {

void Blit(const RenderTarget& src, RenderTarget& dest) {
  if (&src == &dest) return;
  if (src.width() == dest.width() && src.height() == dest.height()) {
    // Equal widths are taken to mean equal pitches.
    std::memcpy(dest.pixels(), src.pixels(), static_cast<size_t>(src.pitch()) * src.height());
    return;
  }
  // Nearest pixel centre; the column map is shared by every row.
  std::vector<int> column(dest.width());
  // Integer form of (x + 0.5) * source width / target width: from 4 pixels to 2, columns 0 and 1
  // read 1 and 3. The result stays below the source width.
  for (int x = 0; x < dest.width(); ++x)
    column[x] = static_cast<int>((static_cast<int64_t>(x) * 2 + 1) * src.width() / (2 * dest.width()));
  for (int y = 0; y < dest.height(); ++y) {
    int sy = static_cast<int>((static_cast<int64_t>(y) * 2 + 1) * src.height() / (2 * dest.height()));
    const uint8_t* in = src.row(sy);
    uint8_t* out = dest.row(y);
    for (int x = 0; x < dest.width(); ++x) std::memcpy(out + x * 4, in + column[x] * 4, 4);
  }
}

}  // namespace ferry::platform::Graphics
