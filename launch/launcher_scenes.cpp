#include "ferry/launch/launcher_scenes.h"

#include <thread>

#include "ferry/launch/game_entry.h"

#include "ferry/launch/splash_screen.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/startup_logo.h"
#include "ferry/platform/ui/button.h"
#include "ferry/platform/ui/canvas.h"
#include "ferry/platform/ui/canvas_group.h"
#include "ferry/platform/ui/image.h"
#include "ferry/platform/ui/rect_transform.h"
#include "ferry/platform/ui/text.h"
#include "ferry/ui/flash_hint_form.h"
#include "ferry/ui/hot_update_form.h"
#include "ferry/ui/popout_hint_form.h"

namespace Framework::Inner {

using namespace ferry::platform;

namespace {

// Layouts are made for 1920x1080 and scale by the mean of width and height (in log terms), so a
// 9:19.5 phone in portrait keeps texts readable: its canvas is about 980 units wide, and nothing
// here is wider than 900 or relies on the screen being landscape.
constexpr Color kBackdrop{0.07f, 0.09f, 0.13f, 1};
constexpr Color kPanel{0.15f, 0.17f, 0.22f, 0.97f};
constexpr Color kTrack{0.22f, 0.25f, 0.31f, 1};
constexpr Color kAccent{0.25f, 0.61f, 1.0f, 1};
constexpr Color kSecondary{0.36f, 0.39f, 0.45f, 1};
constexpr Color kTextColor{0.95f, 0.96f, 0.98f, 1};
constexpr Color kQuietText{0.66f, 0.70f, 0.77f, 1};
constexpr Color kBadge{0.93f, 0.23f, 0.23f, 1};
constexpr Color kShade{0.02f, 0.03f, 0.07f, 0.7f};

GameObject* Node(GameObject* parent, const char* name) { return GameObject::Create(name, parent); }

GameObject* CanvasRoot(const char* name, int sortingOrder) {
  GameObject* root = GameObject::Create(name);
  root->AddComponent<Canvas>()->sortingOrder = sortingOrder;
  return root;
}

RectTransform* Place(GameObject* o) {
  auto* rt = o->GetComponent<RectTransform>();
  return rt ? rt : o->AddComponent<RectTransform>();
}

// A horizontal band between two anchors' x (fractions of the parent), centred y units above an
// anchor line, height units tall.
void Band(GameObject* o, float xMin, float xMax, float anchorY, float y, float height) {
  RectTransform* rt = Place(o);
  rt->anchorMin = {xMin, anchorY};
  rt->anchorMax = {xMax, anchorY};
  rt->pivot = {0.5f, 0.5f};
  rt->anchoredPosition = {0, y};
  rt->sizeDelta = {0, height};
}

void Box(GameObject* o, Vector2 anchor, Vector2 pivot, Vector2 position, Vector2 size) {
  Place(o)->SetBox(anchor, pivot, position, size);
}

void Inset(GameObject* o, float left, float bottom, float right, float top) {
  Place(o)->SetStretched({0, 0}, {1, 1}, left, bottom, right, top);
}

Image* Fill(GameObject* o, Color color) {
  Image* image = o->AddComponent<Image>();
  image->color = color;
  return image;
}

Text* Label(GameObject* parent, const char* name, const char* text = "", float size = 36, Color color = kTextColor) {
  Text* t = Node(parent, name)->AddComponent<Text>();
  t->text = text;
  t->fontSize = size;
  t->color = color;
  return t;
}

// A picture from the package, at its own colours; nothing where the package has none.
Image* Sprite(GameObject* o, const char* name, ImageFit fit) {
  Image* image = o->AddComponent<Image>();
  image->spriteName = name;
  image->fit = fit;
  image->plainWithoutSprite = false;
  return image;
}

GameObject* ButtonWithText(GameObject* parent, const char* name, const char* caption, Color color = kAccent) {
  GameObject* b = Node(parent, name);
  Fill(b, color);
  b->AddComponent<Button>();
  Inset(Label(b, "Text", caption, 34)->gameObject(), 12, 6, 12, 6);
  return b;
}

void BuildStartScene() {
  // The platform's own logo would show before ours: ask it off at once, off the main thread as the
  // platform wants it.
  std::thread([] { StartupLogo::RequestStop(); }).detach();
  GameObject* root = CanvasRoot("SplashCanvas", 0);
  Fill(root, kBackdrop);
  GameObject* splash = Node(root, "Splash");
  Sprite(splash, "logo", ImageFit::Contain);
  Box(splash, {0.5f, 0.55f}, {0.5f, 0.5f}, {0, 0}, {320, 320});
  GameObject* fail = Node(root, "InitFailUI");
  GameObject* failBottom = Node(fail, "Bottom");
  Fill(failBottom, kPanel);
  Box(failBottom, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {880, 220});
  Inset(Label(failBottom, "Content")->gameObject(), 30, 20, 30, 20);
  GameObject* loading = Node(root, "LoadingUI");
  GameObject* track = Node(loading, "bottom");
  Fill(track, kTrack);
  Band(track, 0.15f, 0.85f, 0, 160, 24);
  Image* fill = Fill(Node(track, "fill"), kAccent);
  fill->SetFillAmount(0);
  Band(Label(loading, "txt", "", 32, kQuietText)->gameObject(), 0.1f, 0.9f, 0, 215, 50);
  root->AddComponent<SplashScreen>();
}

// Drawn above the progress screen, with a veil over it that also keeps clicks from reaching it.
void BuildDialog() {
  GameObject* dialog = CanvasRoot("PopoutHintForm", 10);
  Fill(dialog, {0, 0, 0, 0.55f});
  GameObject* bottom = Node(dialog, "Bottom");
  Fill(bottom, kPanel);
  Box(bottom, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {880, 480});
  Inset(Label(bottom, "Content")->gameObject(), 50, 170, 50, 50);
  GameObject* buttons = Node(bottom, "BtnRoot");
  Band(buttons, 0, 1, 0, 88, 96);
  Place(buttons)->sizeDelta.x = -100;
  buttons->AddComponent<HorizontalLayoutGroup>()->spacing = 40;
  ButtonWithText(buttons, "ConfirmBtn", "");
  ButtonWithText(buttons, "CancelBtn", "", kSecondary);
  dialog->AddComponent<PopoutHintForm>();
}

// The game's own art when its package ships "UI/background.png" and "UI/logo.png"; the plain
// backdrop and no logo otherwise. A shade at the bottom keeps the texts readable on any art.
void BuildBackdrop(GameObject* bg) {
  Fill(bg, kBackdrop);
  Inset(Node(bg, "Art"), 0, 0, 0, 0);
  Sprite(bg->Find("Art"), "background", ImageFit::Cover);
  GameObject* logo = Node(bg, "Logo");
  Sprite(logo, "logo", ImageFit::Contain);
  Box(logo, {0.5f, 0.64f}, {0.5f, 0.5f}, {0, 0}, {380, 380});
  // Darkest at the bottom edge, gone 360 units up, in thin steps.
  GameObject* shade = Node(bg, "Shade");
  Band(shade, 0, 1, 0, 180, 360);
  constexpr int kSteps = 12;
  for (int i = 0; i < kSteps; ++i) {
    GameObject* step = Node(shade, "Step");
    Color c = kShade;
    c.a *= 1 - (i + 0.5f) / kSteps;
    Fill(step, c);
    Place(step)->SetStretched({0, i / float(kSteps)}, {1, (i + 1) / float(kSteps)}, 0, 0, 0, 0);
  }
}

// The bar and the lines about the update's progress.
void BuildProgress(GameObject* bg) {
  // The track is drawn before the bar, which fills it from the left.
  GameObject* track = Node(bg, "ProgressTrack");
  Fill(track, kTrack);
  Band(track, 0.1f, 0.9f, 0, 150, 28);
  GameObject* barObject = Node(bg, "ProgressBar");
  Image* bar = Fill(barObject, kAccent);
  Band(barObject, 0.1f, 0.9f, 0, 150, 28);
  bar->SetFillAmount(0);
  Text* loading = Label(bg, "LoadingText", "", 30, kQuietText);
  loading->alignment = TextAlignment::Left;
  Band(loading->gameObject(), 0.1f, 0.74f, 0, 200, 44);
  Text* percent = Label(bg, "Percent", "", 34);
  percent->alignment = TextAlignment::Right;
  Band(percent->gameObject(), 0.76f, 0.9f, 0, 200, 44);
  Text* remaining = Label(bg, "Remaining", "", 26, kQuietText);
  remaining->alignment = TextAlignment::Right;
  Band(remaining->gameObject(), 0.6f, 0.9f, 0, 112, 36);
  Band(Label(bg, "Hint", "", 36)->gameObject(), 0.1f, 0.9f, 0, 270, 56);
  GameObject* funny = Node(bg, "FunnyWords");
  Band(funny, 0.1f, 0.9f, 0, 70, 44);
  Label(funny, "FunnyWordsTxt", "", 28, kQuietText);
}

// The player's id with its copy button, customer service with its badge, the version.
void BuildCorners(GameObject* bg) {
  Text* puid = Label(bg, "Puid", "", 28, kQuietText);
  puid->alignment = TextAlignment::Left;
  Box(puid->gameObject(), {0, 1}, {0, 1}, {40, -30}, {420, 56});
  GameObject* copy = ButtonWithText(puid->gameObject(), "CopyBtn", "Copy", kSecondary);
  Box(copy, {1, 0.5f}, {0, 0.5f}, {10, 0}, {110, 52});
  copy->Find("Text")->GetComponent<Text>()->fontSize = 26;
  GameObject* service = ButtonWithText(bg, "CustomServiceBtn", "Customer Service", kSecondary);
  Box(service, {1, 1}, {1, 1}, {-40, -30}, {300, 64});
  service->Find("Text")->GetComponent<Text>()->fontSize = 28;
  GameObject* badge = Node(service, "CustomServiceReddot");
  Fill(badge, kBadge);
  Box(badge, {1, 1}, {0.5f, 0.5f}, {-4, -4}, {24, 24});
  Text* version = Label(bg, "Version", "", 22, kQuietText);
  version->alignment = TextAlignment::Right;
  Box(version->gameObject(), {1, 0}, {1, 0}, {-30, 8}, {300, 34});
}

void BuildFlashHint() {
  GameObject* flash = CanvasRoot("FlashHintForm", 20);
  GameObject* flashBottom = Node(flash, "Bottom");
  flashBottom->AddComponent<CanvasGroup>();
  Fill(flashBottom, {0, 0, 0, 0.78f});
  Box(flashBottom, {0.5f, 0.32f}, {0.5f, 0.5f}, {0, 0}, {760, 96});
  Inset(Label(flashBottom, "Text", "", 34)->gameObject(), 24, 8, 24, 8);
  flash->AddComponent<FlashHintForm>();
}

}  // namespace

void BuildLauncherScreens() {
  // The dialog first: the other screens look their texts up through it as they are created.
  BuildDialog();
  GameObject* form = CanvasRoot("HotUpdateForm", 0);
  GameObject* bg = Node(form, "Bg");
  BuildBackdrop(bg);
  BuildProgress(bg);
  BuildCorners(bg);
  form->AddComponent<HotUpdateForm>();
  BuildFlashHint();
}

void RegisterLauncherScenes() {
  Engine& e = Engine::Get();
  e.RegisterSceneTemplate(kStartSceneName, [](Scene&) { BuildStartScene(); });
  e.RegisterSceneTemplate(kLoadSceneName, [](Scene&) {
    BuildLauncherScreens();
    GameObject::Create("GameEntry")->AddComponent<GameEntry>();
  });
}

}  // namespace Framework::Inner
