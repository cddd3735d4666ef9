#pragma once
// A rectangle in pixels, origin at the bottom-left corner of the image it describes.

namespace ferry::platform {

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

}  // namespace ferry::platform
