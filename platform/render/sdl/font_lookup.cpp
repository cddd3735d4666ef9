/*
 * Chooses the font file for the UI's texts. A configured file is taken if it exists as a regular
 * file; otherwise fontconfig is asked for a sans-serif face, which is accepted only if it covers
 * simplified Chinese. An empty file name tells the caller that there is no font.
 */
#include "ferry/platform/render/sdl/font_lookup.h"

#include <fontconfig/fontconfig.h>

#include <filesystem>

#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/log.h"

namespace ferry::platform {

namespace {

FontFace FontconfigCjkSans() {
  FontFace face;
  if (!FcInit()) return face;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=zh-cn"));
  if (!pattern) return face;
  // Fontconfig expects both substitutions before a match: they add the configured rules and fill
  // in what the pattern leaves open.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return face;
  FcChar8* file = nullptr;
  FcLangSet* langs = nullptr;
  // The best match may still lack Chinese glyphs (no CJK font installed): then it is no use.
  bool coversChinese = FcPatternGetLangSet(match, FC_LANG, 0, &langs) == FcResultMatch &&
                       FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("zh-cn")) != FcLangDifferentLang;
  if (coversChinese && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    // The string belongs to match, so it is copied before match is destroyed. The language set is
    // borrowed in the same way and is not freed here.
    face.file = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(match, FC_INDEX, 0, &face.index);
  }
  FcPatternDestroy(match);
  return face;
}

}  // namespace

FontFace DefaultUiFont() {
  if (const std::string& file = Settings().fontFile; !file.empty()) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) return {file, 0};
    Log::Warning("fontFile " + file + " is not a readable file; looking for a system font");
  }
  FontFace face = FontconfigCjkSans();
  if (face.file.empty())
    Log::Warning("no font covering Chinese found (install fonts-noto-cjk, or set fontFile): texts are not drawn");
  return face;
}

}  // namespace ferry::platform
