// The window front-end drawn offscreen: the launcher's screens as real pixels, stepped frame by
// frame, and answered by synthetic pointer and key events at the positions they are drawn at,
// from an input source of the test's own.

#include "ferry/ui/window_front_end.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include "ferry/launch/launcher_scenes.h"
#include "ferry/platform/application.h"
#include "ferry/platform/render/render_system.h"
#include "ferry/platform/render/sdl/sdl_ui_painter.h"
#include "ferry/platform/ui/input_source.h"
#include "ferry/platform/render/texture.h"
#include "ferry/platform/ui/canvas.h"
#include "ferry/platform/ui/image.h"
#include "ferry/platform/ui/canvas_group.h"
#include "ferry/platform/ui/rect_transform.h"
#include "ferry/platform/ui/text.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "ferry/ui/flash_hint_form.h"
#include "ferry/ui/hot_localization_data.h"
#include "ferry/ui/hot_update_form.h"
#include "ferry/ui/popout_hint_form.h"

namespace ferry::test {
namespace {

using namespace Framework::Inner;
using platform::Color32;
using platform::GameObject;
using platform::ScreenRect;
using Kind = platform::InputEvent::Kind;

constexpr Color32 kAccent{64, 156, 255, 255};

struct Size {
  int w, h;
};

// Input as a window gives it, but from the test: queued, and taken by the front-end's next Tick.
class QueuedInput : public platform::InputSource {
 public:
  std::vector<platform::InputEvent> PollEvents() override { return std::exchange(events, {}); }
  int width() const override { return display ? display->width() : 0; }
  int height() const override { return display ? display->height() : 0; }

  std::vector<platform::InputEvent> events;
  const platform::Display* display = nullptr;
};

class WindowFrontEndTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    platform::ApplicationConfig app;
    app.dataPath = dir.str();
    platform::Application::Configure(app);
    Open({1280, 720});
  }
  void TearDown() override {
    engine().RemoveSystem(&frontEnd);
    platform::RenderSystem::Uninstall();
    EngineTest::TearDown();
  }
  void Open(Size size) {
    display = std::make_unique<platform::OffscreenDisplay>(size.w, size.h);
    input.display = display.get();
    platform::RenderSystem::Install(*display, &painter);
    engine().RemoveSystem(&frontEnd);
    engine().AddSystem(&frontEnd);
  }
  void Build() {
    BuildLauncherScreens();
    Step();
  }
  const platform::RenderTarget& screen() { return platform::RenderSystem::Current()->screen(); }
  int W() { return display->width(); }
  int H() { return display->height(); }
  // (x, y) from the bottom-left, as the layout measures.
  Color32 Pixel(int x, int y) {
    const uint8_t* p = screen().row(H() - 1 - y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  ScreenRect RectOf(GameObject* o) {
    auto r = platform::ScreenRectOf(o, W(), H());
    EXPECT_TRUE(r.has_value()) << o->name();
    return r.value_or(ScreenRect{});
  }
  GameObject* At(GameObject* root, const char* path) {
    GameObject* o = root->Find(path);
    EXPECT_NE(o, nullptr) << path;
    return o;
  }
  // Pixels of a rectangle that differ from the given colour, as a mask.
  std::vector<bool> Mask(const ScreenRect& r, Color32 background, int* count) {
    std::vector<bool> mask;
    *count = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x) {
        Color32 c = Pixel(x, y);
        bool ink = std::abs(c.r - background.r) + std::abs(c.g - background.g) + std::abs(c.b - background.b) > 24;
        mask.push_back(ink);
        *count += ink;
      }
    return mask;
  }
  void Event(Kind kind, float x = 0, float y = 0, int pointer = 0) { input.events.push_back({kind, pointer, x, y}); }
  void Click(const ScreenRect& r) {
    float x = r.x + r.width / 2, y = r.y + r.height / 2;
    Event(Kind::PointerDown, x, y);
    Event(Kind::PointerUp, x, y);
  }

  TempDir dir;
  platform::SdlUiPainter painter;
  std::unique_ptr<platform::OffscreenDisplay> display;
  QueuedInput input;
  WindowFrontEnd frontEnd{WindowFrontEnd::DialogAnswer::Ask, &input, &painter};
};

// Tests that the bar's filled width, counted in pixels along its middle row, is its fill amount
// of the track's width.
TEST_F(WindowFrontEndTest, ProgressBarFilledWidthFollowsFillAmount) {
  Build();
  GameObject* bar = At(HotUpdateForm::Instance()->gameObject(), "Bg/ProgressBar");
  ScreenRect r = RectOf(bar);
  ASSERT_GT(r.width, 500);
  for (float fill : {0.0f, 0.1f, 0.37f, 0.5f, 0.92f, 1.0f}) {
    HotUpdateForm::Instance()->SetProgress(fill);
    Step();
    int y = static_cast<int>(r.y + r.height / 2), filled = 0;
    for (int x = 0; x < W(); ++x) filled += Pixel(x, y) == kAccent;
    EXPECT_NEAR(filled, fill * r.width, 1.5) << "fill " << fill;
    if (fill > 0) {
      EXPECT_EQ(Pixel(static_cast<int>(r.x) + 1, y), kAccent) << "fills from the left";
    }
  }
}

// Tests that a Chinese and an English hint both draw glyphs inside the hint's rectangle, that
// the two differ, and that an unchanged text is not rasterised again frame after frame.
TEST_F(WindowFrontEndTest, ChineseAndEnglishHintsDrawDifferentGlyphs) {
  ASSERT_FALSE(painter.font().file.empty()) << "no CJK font (fonts-noto-cjk)";
  Build();
  GameObject* hint = At(HotUpdateForm::Instance()->gameObject(), "Bg/Hint");
  ScreenRect r = RectOf(hint);
  Color32 background = Pixel(static_cast<int>(r.x) + 1, static_cast<int>(r.y) + 1);
  int blank = 0;
  Mask(r, background, &blank);
  EXPECT_EQ(blank, 0);

  std::vector<std::vector<bool>> masks;
  for (const char* text : {"正在检查资源更新", "Checking for updates"}) {
    HotUpdateForm::Instance()->SetHint(text, false);
    Step();
    uint64_t renders = painter.textRenders();
    StepFrames(5);
    EXPECT_EQ(painter.textRenders(), renders) << "an unchanged text is drawn from the cache";
    int ink = 0;
    masks.push_back(Mask(r, background, &ink));
    EXPECT_GT(ink, 200) << text;
  }
  EXPECT_NE(masks[0], masks[1]);
}

// Tests that the dialog's buttons are where they are drawn: clicks at their centres, Enter and
// Escape answer; a press that ends elsewhere, a click on the veil and Escape without a cancel
// button do not.
TEST_F(WindowFrontEndTest, DialogButtonsAnswerAtTheirDrawnPosition) {
  Build();
  PopoutHintForm* dialog = PopoutHintForm::Instance();
  GameObject* confirm = At(dialog->gameObject(), "Bottom/BtnRoot/ConfirmBtn");
  GameObject* cancel = At(dialog->gameObject(), "Bottom/BtnRoot/CancelBtn");
  struct Case {
    const char* name;
    bool showCancel;
    std::function<void()> act;
    const char* expected;  // "confirm", "cancel" or "" (still open)
  };
  auto centre = [&](GameObject* o) {
    ScreenRect r = RectOf(o);
    return std::pair{r.x + r.width / 2, r.y + r.height / 2};
  };
  std::vector<Case> cases = {
      {"click confirm", true, [&] { Click(RectOf(confirm)); }, "confirm"},
      {"click cancel", true, [&] { Click(RectOf(cancel)); }, "cancel"},
      {"enter", true, [&] { Event(Kind::Confirm); }, "confirm"},
      {"escape", true, [&] { Event(Kind::Cancel); }, "cancel"},
      {"escape without cancel", false, [&] { Event(Kind::Cancel); }, ""},
      {"veil", true, [&] { Click({2, 2, 4, 4}); }, ""},
      {"pressed on confirm, released on cancel", true,
       [&] {
         auto [cx, cy] = centre(confirm);
         auto [kx, ky] = centre(cancel);
         Event(Kind::PointerDown, cx, cy);
         Event(Kind::PointerMove, kx, ky);
         Event(Kind::PointerUp, kx, ky);
       },
       ""},
      {"touch on confirm", true,
       [&] {
         auto [cx, cy] = centre(confirm);
         Event(Kind::PointerDown, cx, cy, 1);
         Event(Kind::PointerUp, cx, cy, 1);
       },
       "confirm"},
  };
  {
    // The pointer shows: a hovered button is lighter, a pressed one darker, both only while so.
    dialog->Show("m", "a", "b", [] {}, [] {}, true);
    Step();
    auto [cx, cy] = centre(confirm);
    int px = static_cast<int>(cx) - 40, py = static_cast<int>(cy);
    Event(Kind::PointerMove, cx, cy);
    Step();
    Color32 hovered = Pixel(px, py);
    EXPECT_GT(hovered.r, kAccent.r);
    Event(Kind::PointerDown, cx, cy);
    Step();
    EXPECT_LT(Pixel(px, py).r, kAccent.r);
    Event(Kind::PointerLeave);
    Step();
    EXPECT_EQ(Pixel(px, py), kAccent);
    dialog->OnClickConfirmBtn();
  }
  for (const Case& c : cases) {
    std::string answer;
    dialog->Show("更新失败，请重试", "重试", "退出", [&] { answer = "confirm"; }, [&] { answer = "cancel"; }, c.showCancel);
    Step();
    auto [cx, cy] = centre(confirm);
    EXPECT_EQ(Pixel(static_cast<int>(cx) - 40, static_cast<int>(cy)), kAccent) << c.name << ": confirm drawn there";
    c.act();
    Step();
    EXPECT_EQ(answer, c.expected) << c.name;
    EXPECT_EQ(dialog->gameObject()->activeSelf(), answer.empty()) << c.name;
    if (dialog->gameObject()->activeSelf()) dialog->OnClickConfirmBtn();
    Event(Kind::PointerLeave);
  }
}

// Tests that the flash hint's panel fades as its group alpha does: the alpha measured from the
// pixels over a white screen follows the group's alpha down to nothing, then the hint is gone.
TEST_F(WindowFrontEndTest, FlashHintFadesOutInPixels) {
  Build();
  platform::RenderSystem::Current()->screenClearColor = {1, 1, 1, 1};
  HotUpdateForm::Instance()->gameObject()->SetActive(false);
  FlashHintForm* flash = FlashHintForm::Instance();
  flash->ShowHint("已复制");
  auto* group = flash->gameObject()->Find("Bottom")->GetComponent<platform::CanvasGroup>();
  ScreenRect r = RectOf(flash->gameObject()->Find("Bottom"));
  int x = static_cast<int>(r.x) + 3, y = static_cast<int>(r.y) + 3;  // panel, clear of the text
  constexpr float kPanelAlpha = 0.78f;
  float last = 2;
  int midway = 0;
  for (int frame = 0; frame < 120 && flash->gameObject()->activeSelf(); ++frame) {
    Step(1.0 / 60);
    if (!flash->gameObject()->activeSelf()) break;
    float measured = (1 - Pixel(x, y).r / 255.0f) / kPanelAlpha;
    EXPECT_NEAR(measured, group->alpha(), 0.02) << "frame " << frame;
    EXPECT_LE(measured, last + 0.01f);
    last = measured;
    midway += measured > 0.2f && measured < 0.8f;
  }
  EXPECT_GT(midway, 10) << "the fade is gradual";
  EXPECT_FALSE(flash->gameObject()->activeSelf());
  Step();
  EXPECT_EQ(Pixel(x, y), (Color32{255, 255, 255, 255}));
}

// Tests sprites: drawn scaled into the image's rectangle and cut by its fill amount, the plain
// colour while the source is still fetching them, and the customer-service badge shown and hidden.
TEST_F(WindowFrontEndTest, SpritesAndTheBadgeAreDrawn) {
  Build();
  const uint8_t redBlue[] = {255, 0, 0, 255, 0, 0, 255, 255};
  int asks = 0;
  painter.SetSpriteSource([&](const std::string& name) -> std::optional<std::vector<uint8_t>> {
    if (name != "stripes") return std::vector<uint8_t>{};
    if (++asks == 1) return std::nullopt;  // still on its way
    return platform::EncodePng(redBlue, 2, 1, 4);
  });
  GameObject* root = GameObject::Create("Sprites");
  root->AddComponent<platform::Canvas>()->sortingOrder = 50;
  GameObject* o = GameObject::Create("Stripes", root);
  o->AddComponent<platform::RectTransform>()->SetBox({0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {300, 150});
  auto* image = o->AddComponent<platform::Image>();
  image->spriteName = "stripes";
  image->color = {0, 1, 0, 1};
  Step();
  ScreenRect r = RectOf(o);
  int left = static_cast<int>(r.x + r.width / 4), right = static_cast<int>(r.x + r.width * 3 / 4);
  int mid = static_cast<int>(r.y + r.height / 2);
  EXPECT_EQ(Pixel(left, mid), (Color32{0, 255, 0, 255})) << "plain colour while the sprite is on its way";
  image->color = {1, 1, 1, 1};
  Step();
  EXPECT_EQ(Pixel(left, mid), (Color32{255, 0, 0, 255}));
  EXPECT_EQ(Pixel(right, mid), (Color32{0, 0, 255, 255}));
  image->SetFillAmount(0.5f);
  Step();
  EXPECT_EQ(Pixel(left, mid), (Color32{255, 0, 0, 255}));
  EXPECT_NE(Pixel(right, mid), (Color32{0, 0, 255, 255})) << "cut at half";
  EXPECT_EQ(asks, 2) << "a fetched sprite is kept";
  Destroy(root);

  GameObject* badge = At(HotUpdateForm::Instance()->gameObject(), "Bg/CustomServiceBtn/CustomServiceReddot");
  ScreenRect b = RectOf(badge);
  int bx = static_cast<int>(b.x + b.width / 2), by = static_cast<int>(b.y + b.height / 2);
  constexpr Color32 kBadge{237, 59, 59, 255};
  Step();
  EXPECT_NE(Pixel(bx, by), kBadge) << "no unread messages";
  badge->SetActive(true);
  Step();
  EXPECT_EQ(Pixel(bx, by), kBadge);
}

bool Inside(const ScreenRect& inner, const ScreenRect& outer) {
  return inner.x >= outer.x - 0.5f && inner.y >= outer.y - 0.5f && inner.x + inner.width <= outer.x + outer.width + 0.5f &&
         inner.y + inner.height <= outer.y + outer.height + 0.5f;
}
bool Overlap(const ScreenRect& a, const ScreenRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Tests that at 16:9 and at a 9:19.5 portrait phone every element is on the screen, the dialog's
// parts stay inside its panel, and neighbours that must not overlap do not.
TEST_F(WindowFrontEndTest, LayoutsFitLandscapeAndPortrait) {
  Build();
  PopoutHintForm::Instance()->Show("m", "a", "b", [] {}, [] {}, true);
  FlashHintForm::Instance()->ShowHint("h");
  GameObject* form = HotUpdateForm::Instance()->gameObject();
  GameObject* dialog = PopoutHintForm::Instance()->gameObject();
  GameObject* flash = FlashHintForm::Instance()->gameObject();
  std::vector<std::pair<GameObject*, const char*>> onScreen = {
      {form, "Bg/ProgressBar"}, {form, "Bg/LoadingText"}, {form, "Bg/Hint"}, {form, "Bg/Puid"},
      {form, "Bg/Puid/CopyBtn"}, {form, "Bg/FunnyWords"}, {form, "Bg/CustomServiceBtn"},
      {form, "Bg/CustomServiceBtn/CustomServiceReddot"}, {form, "Bg/Logo"}, {form, "Bg/Percent"},
      {form, "Bg/Remaining"}, {form, "Bg/Version"}, {dialog, "Bottom"}, {flash, "Bottom"}};
  std::vector<std::pair<const char*, const char*>> apart = {
      {"Bg/ProgressBar", "Bg/LoadingText"}, {"Bg/LoadingText", "Bg/Hint"}, {"Bg/ProgressBar", "Bg/FunnyWords"},
      {"Bg/Puid", "Bg/CustomServiceBtn"}, {"Bg/Puid/CopyBtn", "Bg/CustomServiceBtn"}, {"Bg/Hint", "Bg/Puid"},
      {"Bg/LoadingText", "Bg/Percent"}, {"Bg/ProgressBar", "Bg/Percent"}, {"Bg/ProgressBar", "Bg/Remaining"},
      {"Bg/Remaining", "Bg/FunnyWords"}, {"Bg/Version", "Bg/FunnyWords"}, {"Bg/Logo", "Bg/Hint"},
      {"Bg/Logo", "Bg/Puid"}, {"Bg/Logo", "Bg/CustomServiceBtn"}};
  for (Size size : {Size{1920, 1080}, Size{1280, 720}, Size{720, 1560}, Size{1080, 2340}}) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    Open(size);
    ScreenRect screenRect{0, 0, static_cast<float>(size.w), static_cast<float>(size.h)};
    for (auto [root, path] : onScreen) EXPECT_TRUE(Inside(RectOf(At(root, path)), screenRect)) << path;
    for (auto [a, b] : apart) EXPECT_FALSE(Overlap(RectOf(At(form, a)), RectOf(At(form, b)))) << a << " / " << b;
    ScreenRect panel = RectOf(At(dialog, "Bottom"));
    ScreenRect content = RectOf(At(dialog, "Bottom/Content"));
    ScreenRect ok = RectOf(At(dialog, "Bottom/BtnRoot/ConfirmBtn"));
    ScreenRect no = RectOf(At(dialog, "Bottom/BtnRoot/CancelBtn"));
    for (const ScreenRect& part : {content, ok, no}) EXPECT_TRUE(Inside(part, panel));
    EXPECT_FALSE(Overlap(ok, no));
    EXPECT_FALSE(Overlap(content, ok));
    EXPECT_GT(ok.height, size.h / 40.0f) << "buttons big enough to touch";
    // With the cancel button hidden, confirm takes the whole row.
    PopoutHintForm::Instance()->cancelBtnObj->SetActive(false);
    ScreenRect alone = RectOf(At(dialog, "Bottom/BtnRoot/ConfirmBtn"));
    EXPECT_NEAR(alone.x + alone.width / 2, panel.x + panel.width / 2, 1);
    PopoutHintForm::Instance()->cancelBtnObj->SetActive(true);
  }
}

// Tests that the longest dialog text of each language, and failures that add lines of detail,
// are drawn inside the dialog's content area at 16:9 and on a portrait phone: ink inside it, none
// on the panel around it (the buttons aside), and a text too long for the area filling it from
// edge to edge instead of spilling.
TEST_F(WindowFrontEndTest, DialogTextsStayInsideTheContentArea) {
  ASSERT_FALSE(painter.font().file.empty()) << "no CJK font (fonts-noto-cjk)";
  Build();
  PopoutHintForm* dialog = PopoutHintForm::Instance();
  struct Case {
    std::string name;
    std::function<void()> show;
    bool fills;  // too long for the area at any size
  };
  std::vector<Case> cases;
  HotLocalizationData english;
  for (const char* language : {"EN", "CN", "TC"}) {
    std::ifstream in(std::string(FERRY_DEMO_LOCALIZATION_DIR) + "/" + language + ".json");
    std::stringstream text;
    text << in.rdbuf();
    HotLocalizationData data;
    ASSERT_TRUE(ReadHotLocalizationData(text.str(), data)) << language;
    if (std::string(language) == "EN") english = data;
    std::string longest;
    size_t longestSize = 0;
    for (const auto& item : data.items)
      if ((item.key == "SYSTEM_578" || item.key == "SYSTEM_582" || item.key == "SYSTEM_584" || item.key == "SYSTEM_586") &&
          item.value.size() > longestSize) {
        longest = item.key;
        longestSize = item.value.size();
      }
    cases.push_back({std::string(language) + " " + longest, [=] {
                       dialog->InitLocalizaton(data);
                       dialog->Show(longest, "SYSTEM_535", "SYSTEM_536", {}, {}, true);
                     }, false});
  }
  cases.push_back({"wrong password", [=] {
                     dialog->InitLocalizaton(english);
                     dialog->ShowWithDetail("SYSTEM_582",
                                            "the archive of Textures cannot be opened with the configured password",
                                            "SYSTEM_535", "SYSTEM_536", {}, {}, true);
                   }, false});
  cases.push_back({"code refused", [=] {
                     dialog->ShowLiteral(kDialogCodeRefused, "游戏代码未通过校验，更新未安装。\nThe game's code was refused; the update was not "
                                         "installed.\nHotUpdate.dll: the signature does not match the release's public "
                                         "key 5f3a9c2e71b04d88",
                                         "退出 / Quit", {});
                   }, false});
  cases.push_back({"three folders failed", [=] {
                     dialog->InitLocalizaton(english);
                     dialog->ShowWithDetail("SYSTEM_582",
                                            "Textures: the archive of Textures cannot be opened with the configured "
                                            "password\nMaps: 2 files damaged (Maps/forest.txt, Maps/desert.txt)\n"
                                            "Audio: HTTP 404 for http://127.0.0.1:18080/Audio.zip",
                                            "SYSTEM_535", "SYSTEM_536", {}, {}, true);
                   }, false});
  std::string damaged;
  for (int i = 0; i < 40; ++i) damaged += "Folder" + std::to_string(i) + ": 3 files damaged\n";
  cases.push_back({"forty damaged folders", [=] {
                     dialog->InitLocalizaton(english);
                     dialog->ShowWithDetail("SYSTEM_584", damaged, "SYSTEM_532", "", {}, {}, false);
                   }, true});

  for (Size size : {Size{1280, 720}, Size{720, 1560}}) {
    Open(size);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " " + c.name);
      c.show();
      Step();
      ScreenRect panel = RectOf(At(dialog->gameObject(), "Bottom"));
      ScreenRect content = RectOf(At(dialog->gameObject(), "Bottom/Content"));
      std::vector<ScreenRect> buttons;
      for (const char* path : {"Bottom/BtnRoot/ConfirmBtn", "Bottom/BtnRoot/CancelBtn"})
        if (GameObject* b = At(dialog->gameObject(), path); b->activeInHierarchy()) buttons.push_back(RectOf(b));
      Color32 background = Pixel(static_cast<int>(panel.x) + 2, static_cast<int>(panel.y + panel.height) - 3);
      auto inside = [](const ScreenRect& r, int x, int y) {
        return x >= r.x - 1 && x <= r.x + r.width + 1 && y >= r.y - 1 && y <= r.y + r.height + 1;
      };
      int stray = 0, ink = 0, top = -1, bottom = -1;
      for (int y = static_cast<int>(panel.y) + 1; y < static_cast<int>(panel.y + panel.height) - 1; ++y)
        for (int x = static_cast<int>(panel.x) + 1; x < static_cast<int>(panel.x + panel.width) - 1; ++x) {
          Color32 p = Pixel(x, y);
          if (std::abs(p.r - background.r) + std::abs(p.g - background.g) + std::abs(p.b - background.b) <= 24) continue;
          if (inside(content, x, y)) {
            ++ink;
            top = std::max(top, y);
            bottom = bottom < 0 ? y : std::min(bottom, y);
          } else if (std::none_of(buttons.begin(), buttons.end(), [&](const ScreenRect& b) { return inside(b, x, y); })) {
            ++stray;
          }
        }
      EXPECT_EQ(stray, 0) << "ink on the panel outside the content area";
      EXPECT_GT(ink, 300);
      if (c.fills) {
        EXPECT_GT(top - bottom, content.height * 0.7f) << "fills the area";
      }
    }
  }
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Tests the game's art on the progress screen at 16:9 and in portrait: with the demo's own
// "background" and "logo" sprites the screen shows them (the background to every edge, the logo
// in its box), and with a package that ships none it shows the plain backdrop, with no empty
// picture where the logo would be.
TEST_F(WindowFrontEndTest, ProgressScreenShowsTheGamesArtOrThePlainBackdrop) {
  const std::vector<uint8_t> background = ReadBytes(std::string(FERRY_DEMO_UI_DIR) + "/background.png");
  const std::vector<uint8_t> logo = ReadBytes(std::string(FERRY_DEMO_UI_DIR) + "/logo.png");
  ASSERT_GT(background.size(), 10000u);
  ASSERT_GT(logo.size(), 1000u);
  constexpr Color32 kBackdrop{18, 23, 33, 255};
  Build();
  for (bool shipped : {true, false}) {
    painter.SetSpriteSource([&](const std::string& name) -> std::optional<std::vector<uint8_t>> {
      if (!shipped) return std::vector<uint8_t>{};
      return name == "background" ? background : name == "logo" ? logo : std::vector<uint8_t>{};
    });
    for (Size size : {Size{1280, 720}, Size{720, 1560}}) {
      SCOPED_TRACE(std::string(shipped ? "shipped " : "none ") + std::to_string(size.w) + "x" + std::to_string(size.h));
      Open(size);
      Step();
      GameObject* form = HotUpdateForm::Instance()->gameObject();
      ScreenRect l = RectOf(At(form, "Bg/Logo"));
      // The sky in the top corners and halfway up the sides, clear of the buttons.
      std::vector<std::pair<int, int>> sky = {{W() / 2, H() - 5}, {3, H() * 3 / 4}, {W() - 4, H() * 3 / 4}};
      int differentSky = 0;
      for (auto [x, y] : sky) differentSky += Pixel(x, y) != kBackdrop;
      int logoInk = 0, logoPixels = 0;
      for (int y = static_cast<int>(l.y); y < static_cast<int>(l.y + l.height); y += 3)
        for (int x = static_cast<int>(l.x); x < static_cast<int>(l.x + l.width); x += 3) {
          ++logoPixels;
          logoInk += Pixel(x, y) != kBackdrop;
        }
      if (shipped) {
        EXPECT_EQ(differentSky, static_cast<int>(sky.size())) << "the background reaches the edges";
        // The badge is round: its box's corners show the background, its middle the badge.
        Color32 corner = Pixel(static_cast<int>(l.x) + 2, static_cast<int>(l.y + l.height) - 2);
        Color32 middle = Pixel(static_cast<int>(l.x + l.width / 2), static_cast<int>(l.y + l.height * 0.45f));
        EXPECT_NE(corner, middle);
        EXPECT_GT(middle.r + middle.g + middle.b, 300) << "the ferry's white cabin";
      } else {
        EXPECT_EQ(differentSky, 0);
        EXPECT_EQ(logoInk, 0) << "nothing drawn for a logo the package lacks, of " << logoPixels;
      }
    }
  }
}

// Tests the numbers around the bar, stepped on the frame clock: the percentage follows the bar,
// the time left shows only once the bar has moved at a steady rate and agrees with that rate,
// goes when the bar starts again from lower down or is full, and the version sits in its corner.
TEST_F(WindowFrontEndTest, BarPercentTimeLeftAndVersionAreDrawn) {
  Build();
  HotUpdateForm* form = HotUpdateForm::Instance();
  GameObject* root = form->gameObject();
  auto text = [&](const char* path) { return At(root, path)->GetComponent<platform::Text>()->text; };
  auto ink = [&](const char* path) {
    ScreenRect r = RectOf(At(root, path));
    Color32 background = Pixel(static_cast<int>(r.x) + 1, static_cast<int>(r.y) + 1);
    int count = 0;
    Mask(r, background, &count);
    return count;
  };
  struct Phase {
    const char* name;
    int frames;
    std::function<float(int frame, float rate)> next;
    bool timeLeft;
  };
  // Frames of 1/4 s; a steady bar moves 2 % a second.
  auto steady = [](int, float r) { return r + 0.005f; };
  const std::vector<Phase> phases = {
      {"just started", 4, steady, false},
      {"steady for four seconds", 13, steady, true},
      {"still steady", 20, steady, true},
      {"the next folder", 1, [](int, float) { return 0.0f; }, false},
      {"a burst, then a stall", 16, [](int i, float r) { return i == 0 ? r + 0.1f : r; }, false},
      {"steady again", 24, steady, true},
      {"full", 1, [](int, float) { return 1.0f; }, false},
  };
  float rate = 0;
  for (const Phase& p : phases) {
    SCOPED_TRACE(p.name);
    for (int i = 0; i < p.frames; ++i) {
      rate = std::min(1.0f, p.next(i, rate));
      form->SetProgress(rate);
      Step(0.25);
    }
    EXPECT_EQ(text("Bg/Percent"), std::to_string(static_cast<int>(std::floor(rate * 100 + 1e-4f))) + "%");
    EXPECT_GT(ink("Bg/Percent"), 30);
    const std::string left = text("Bg/Remaining");
    if (!p.timeLeft) {
      EXPECT_EQ(left, "");
      EXPECT_EQ(ink("Bg/Remaining"), 0);
      continue;
    }
    // "≈ m:ss", agreeing with the rate to a second or two.
    int minutes = 0, seconds = 0;
    ASSERT_EQ(std::sscanf(left.c_str(), "≈ %d:%d", &minutes, &seconds), 2) << left;
    EXPECT_NEAR(minutes * 60 + seconds, (1 - rate) / 0.02f, 2.0) << left;
    EXPECT_GT(ink("Bg/Remaining"), 30);
  }
  EXPECT_EQ(ink("Bg/Version"), 0) << "no version before the configuration is read";
  form->SetGameVersion("1.0.0");
  Step();
  EXPECT_EQ(text("Bg/Version"), "v1.0.0");
  EXPECT_GT(ink("Bg/Version"), 30);
}

}  // namespace
}  // namespace ferry::test
