// The UI painter on a screen that keeps the previous frame: the rectangles it repaints and
// reports as changed, checked against a full paint of the same scene, pixel for pixel.

#include "ferry/platform/render/sdl/sdl_ui_painter.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ferry/platform/render/display.h"
#include "ferry/platform/render/render_system.h"
#include "ferry/platform/render/texture.h"
#include "ferry/platform/ui/canvas.h"
#include "ferry/platform/ui/canvas_group.h"
#include "ferry/platform/ui/image.h"
#include "ferry/platform/ui/rect_transform.h"
#include "ferry/platform/ui/text.h"
#include "tests/platform/render/render_test_support.h"
#include "tests/support/engine_fixture.h"

namespace ferry::test {
namespace {

using platform::Color;
using platform::GameObject;
using platform::PixelRect;

// Both canvases take this size as their reference resolution too, so box positions and sizes in
// the test can be read as screen pixels.
constexpr int kW = 320, kH = 180;

// Holds two painters that see the same scene. The installed one works on the screen kept from
// frame to frame, while the reference one paints only into the cleared target that FullPaint makes
// for each call, so a pixel left over from an earlier frame shows up as a difference.
class SdlUiPainterTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    render = &platform::RenderSystem::Install(display, &painter);
    // One row of three RGBA pixels: opaque red, opaque blue and green at alpha 128, so the sprite
    // has both hard colour edges and a part that blends.
    const uint8_t stripes[] = {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 128};
    // The lambda owns its copy of the encoded image, so it stays usable after SetUp returns. Names
    // other than "stripes" get an empty result.
    auto source = [png = platform::EncodePng(stripes, 3, 1, 4)](const std::string& name) {
      return name == "stripes" ? png : std::vector<uint8_t>{};
    };
    // Both painters need the same source, or the sprite alone would make the two images differ.
    painter.SetSpriteSource(source);
    reference.SetSpriteSource(source);
  }
  void TearDown() override {
    platform::RenderSystem::Uninstall();
    EngineTest::TearDown();
  }

  // Each box passes zeros for the first two pairs, so boxes differ only in position and size.
  GameObject* Box(const char* name, GameObject* parent, platform::Vector2 at, platform::Vector2 size) {
    GameObject* o = GameObject::Create(name, parent);
    o->AddComponent<platform::RectTransform>()->SetBox({0, 0}, {0, 0}, at, size);
    return o;
  }
  platform::Image* Fill(GameObject* o, Color c) {
    auto* image = o->AddComponent<platform::Image>();
    image->color = c;
    return image;
  }

  // The pixels a fresh painter makes of the current scene on a cleared screen.
  std::vector<uint8_t> FullPaint() {
    // The target is cleared with the colour that is current at the call, so the expected image
    // follows the test when it changes the clear colour.
    platform::RenderTarget target(kW, kH, false);
    target.Clear(render->screenClearColor);
    reference.PaintPixels(target.pixels(), kW, kH, target.pitch());
    return {target.pixels(), target.pixels() + target.pitch() * kH};
  }
  // Returns a copy, because the next frame paints into the same screen and the test still needs
  // the earlier pixels.
  std::vector<uint8_t> Screen() {
    const platform::RenderTarget& s = render->screen();
    return {s.pixels(), s.pixels() + s.pitch() * kH};
  }

  platform::OffscreenDisplay display{kW, kH};
  platform::SdlUiPainter painter;
  platform::SdlUiPainter reference;
  platform::RenderSystem* render = nullptr;
};

// Right and bottom edges are exclusive: {0, 0, 320, 180} covers x = 319 but not x = 320. An empty
// list covers nothing.
bool Covered(const std::vector<PixelRect>& rects, int x, int y) {
  for (const PixelRect& r : rects)
    if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return true;
  return false;
}

// Tests that after each kind of change the kept screen equals a full paint of the scene (no
// stale pixels, the clear colour back where the backdrop went), that every pixel that changed
// lies in a reported rectangle, that small changes repaint a small part of the screen, and that
// an unchanged frame reports nothing.
TEST_F(SdlUiPainterTest, RepaintedRectanglesMatchAFullPaint) {
  render->screenClearColor = {0.5f, 0.1f, 0.1f, 1};
  GameObject* root = GameObject::Create("Ui");
  root->AddComponent<platform::Canvas>()->referenceResolution = {kW, kH};
  GameObject* backdrop = GameObject::Create("Backdrop", root);
  backdrop->AddComponent<platform::RectTransform>()->SetStretched({0, 0}, {1, 1}, 0, 0, 0, 0);
  Fill(backdrop, {0.1f, 0.2f, 0.3f, 1});
  GameObject* panel = Box("Panel", root, {40, 30}, {200, 100});
  // At half alpha, painting over pixels that already hold the panel would blend it twice, so a
  // correct repaint has to start again from what lies beneath.
  Fill(panel, {1, 1, 1, 0.5f});
  platform::Image* bar = Fill(Box("Bar", root, {20, 10}, {280, 12}), {0.25f, 0.6f, 1, 1});
  bar->SetFillAmount(0.3f);
  // Three source pixels stretch over 90 by 50.5, which gives the sprite a scaled image and an edge
  // between two pixel rows.
  platform::Image* sprite = Fill(Box("Sprite", root, {200, 60}, {90, 50.5f}), {1, 1, 1, 1});
  sprite->spriteName = "stripes";
  // Lies wholly within the sprite, x 210 to 222 inside 200 to 290, so moving it uncovers scaled
  // sprite pixels that must come back exactly.
  GameObject* tag = Box("Tag", root, {210, 70}, {12, 9});
  Fill(tag, {1, 1, 0, 0.75f});
  GameObject* label = Box("Label", root, {40, 130}, {240, 40});
  auto* text = label->AddComponent<platform::Text>();
  text->text = "Checking 正在检查";
  text->fontSize = 20;
  text->color = {1, 1, 1, 1};
  GameObject* overlay = GameObject::Create("Overlay");
  overlay->AddComponent<platform::Canvas>()->sortingOrder = 1;
  overlay->GetComponent<platform::Canvas>()->referenceResolution = {kW, kH};
  auto* group = overlay->AddComponent<platform::CanvasGroup>();
  Fill(Box("Hint", overlay, {100, 80}, {120, 30}), {0, 0, 0, 0.6f});
  Step();
  ASSERT_EQ(display.lastChanged(), (std::vector<PixelRect>{{0, 0, kW, kH}})) << "the first frame is all new";

  struct Change {
    const char* name;
    std::function<void()> apply;
    bool small;  // a small part of the screen changes
  };
  // The changes add up and their order matters: each starts from the scene the previous one left.
  // "panel shown" needs the panel hidden before it, and "bar fills without a backdrop" needs the
  // backdrop still off.
  const Change changes[] = {
      {"nothing", [] {}, true},
      {"bar fills", [&] { bar->SetFillAmount(0.55f); }, true},
      {"text changes", [&] { text->text = "Downloading 正在下载 12%"; }, true},
      {"text colour", [&] { text->color = {1, 0.8f, 0.2f, 0.9f}; }, true},
      {"box over the scaled sprite moves",
       [&] { tag->GetComponent<platform::RectTransform>()->anchoredPosition = {241.5f, 83.25f}; }, true},
      {"sprite cut", [&] { sprite->SetFillAmount(0.4f); }, true},
      {"panel moves by a fraction",
       [&] { panel->GetComponent<platform::RectTransform>()->anchoredPosition = {53.5f, 22.75f}; }, false},
      {"overlay fades", [&] { group->SetAlpha(0.35f); }, true},
      {"panel hidden", [&] { panel->SetActive(false); }, false},
      {"panel shown", [&] { panel->SetActive(true); }, false},
      {"backdrop hidden", [&] { backdrop->SetActive(false); }, false},
      {"clear colour changes", [&] { render->screenClearColor = {0.2f, 0.6f, 0.2f, 1}; }, false},
      {"bar fills without a backdrop", [&] { bar->SetFillAmount(0.8f); }, true},
      {"backdrop back", [&] { backdrop->SetActive(true); }, false},
      {"text removed", [&] { text->text.clear(); }, true},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    std::vector<uint8_t> before = Screen();
    change.apply();
    Step();
    // The full paint comes after the step, so both images show the same state of the scene.
    std::vector<uint8_t> after = Screen(), full = FullPaint();
    const std::vector<PixelRect>& changed = display.lastChanged();
    int wrong = 0, unreported = 0, area = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // Treats rows as packed, kW * 4 = 1280 bytes each, which the copied buffers must match.
        // Pixel (2, 1) starts at (320 + 2) * 4 = 1288.
        size_t i = (static_cast<size_t>(y) * kW + x) * 4;
        bool differs = !std::equal(&after[i], &after[i] + 4, &full[i]);
        bool moved = !std::equal(&after[i], &after[i] + 4, &before[i]);
        // Counts each wrong pixel but reports the position of the first only, so a badly wrong
        // frame does not flood the log.
        if (differs && wrong++ == 0) ADD_FAILURE() << "first wrong pixel at " << x << "," << y;
        unreported += moved && !Covered(changed, x, y);
      }
    // Overlapping rectangles count twice, so the sum is never less than the area really covered.
    for (const PixelRect& r : changed) area += r.w * r.h;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(unreported, 0);
    // The limit is 320 * 180 / 3 = 19200 pixels. The whole bar is 280 * 12 = 3360 and the label
    // box 240 * 40 = 9600, so a full repaint of 57600 fails.
    if (change.small) {
      EXPECT_LT(area, kW * kH / 3);
    }
    if (std::string(change.name) == "nothing") {
      EXPECT_TRUE(changed.empty());
    }
  }
  // The first frame plus 15 changes makes 16, including the frame in which nothing changed.
  EXPECT_EQ(display.presentCount(), 1 + std::size(changes)) << "every frame is presented";
}

}  // namespace
}  // namespace ferry::test

namespace ferry::test {
namespace {

// Tests how texts are set in a box with the real default font: lines never wider than the box,
// broken at spaces in English and between characters in Chinese, line feeds kept, a text too tall
// for the box shrunk, and one too tall even at the smallest size cut with an ellipsis.
TEST(SdlUiPainterLayoutTest, TextsWrapShrinkThenEndInAnEllipsis) {
  platform::SdlUiPainter painter;
  const platform::FontFace& face = painter.font();
  ASSERT_FALSE(face.file.empty()) << "no CJK font (fonts-noto-cjk)";
  const std::string english = "Not enough free storage for the update. Please free some space and restart the game.";
  const std::string chinese = "存储空间不足，请清理空间后重新启动游戏。";
  std::string folders = "部分文件已损坏，将重新下载。";
  for (int i = 0; i < 30; ++i) folders += "\nFolder" + std::to_string(i) + ": 3 files damaged";
  struct Case {
    const char* name;
    std::string text;
    int width, height;
    size_t minLines;    // at least
    bool shrunk, cut;
  };
  const std::vector<Case> cases = {
      {"short", "Retry", 400, 60, 1, false, false},
      {"english wraps", english, 420, 400, 3, false, false},
      {"chinese wraps", chinese, 200, 400, 3, false, false},
      {"line feeds", "one\ntwo\n\nfour", 400, 400, 4, false, false},
      {"shrinks to fit", english, 420, 120, 2, true, false},
      {"cut at the smallest size", folders, 420, 200, 2, true, true},
      {"a word wider than the box", "Supercalifragilisticexpialidocious", 120, 400, 2, false, false},
  };
  constexpr int kSize = 36, kMin = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto layout = painter.LayOutText(c.text, face.file, face.index, kSize, kMin, c.width, c.height);
    ASSERT_GT(layout.pixelSize, 0);
    EXPECT_GE(layout.lines.size(), c.minLines);
    for (size_t i = 0; i < layout.lines.size(); ++i) {
      EXPECT_LE(layout.widths[i], c.width) << layout.lines[i];
      EXPECT_TRUE(layout.lines[i].empty() || layout.lines[i].front() != ' ') << layout.lines[i];
    }
    EXPECT_LE(static_cast<int>(layout.lines.size()) * layout.lineHeight, c.height);
    EXPECT_EQ(layout.pixelSize < kSize, c.shrunk) << layout.pixelSize;
    EXPECT_EQ(layout.cut, c.cut);
    if (c.cut) {
      EXPECT_EQ(layout.pixelSize, kMin);
      EXPECT_TRUE(layout.lines.back().ends_with("…")) << layout.lines.back();
    } else {
      // Nothing is lost: the lines hold every character of the text but the spaces they broke at.
      std::string joined, original;
      for (const auto& line : layout.lines) joined += line;
      for (char ch : c.text)
        if (ch != ' ' && ch != '\n') original += ch;
      std::erase(joined, ' ');
      EXPECT_EQ(joined, original);
    }
  }
  // English breaks between words only.
  auto words = [](const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
  };
  std::vector<std::string> all = words(english), set;
  for (const auto& line : painter.LayOutText(english, face.file, face.index, kSize, kMin, 420, 400).lines)
    for (const auto& w : words(line)) set.push_back(w);
  EXPECT_EQ(set, all);
  auto chinese200 = painter.LayOutText(chinese, face.file, face.index, kSize, kMin, 200, 400);
  for (size_t i = 1; i < chinese200.lines.size(); ++i)
    EXPECT_FALSE(chinese200.lines[i].starts_with("，") || chinese200.lines[i].starts_with("。")) << chinese200.lines[i];
}

}  // namespace
}  // namespace ferry::test
