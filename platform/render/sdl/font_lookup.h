#pragma once
// Finds the font file that the UI's texts use.

#include <string>

namespace ferry::platform {

struct FontFace {
  std::string file;
  int index = 0;  // face inside a collection (.ttc)
  bool operator==(const FontFace&) const = default;
};

// The settings key "fontFile" when set (relative to the working folder); otherwise the file that
// fontconfig picks for a sans-serif face covering simplified Chinese (Noto Sans CJK SC on Debian
// with fonts-noto-cjk). Empty file when neither gives one; the reason is logged.
FontFace DefaultUiFont();

}  // namespace ferry::platform
