// UI layout: rectangles from anchors, offsets and pivots, the canvas's scale, side-by-side slots,
// and which object a screen point hits.

#include "ferry/platform/ui/rect_transform.h"

#include <gtest/gtest.h>

#include "ferry/platform/ui/button.h"
#include "ferry/platform/ui/canvas.h"
#include "ferry/platform/ui/canvas_group.h"
#include "ferry/platform/ui/canvas_input.h"
#include "ferry/platform/ui/image.h"
#include "tests/support/engine_fixture.h"

namespace ferry::platform {
namespace {

class RectTransformTest : public test::EngineTest {};

void ExpectRect(const ScreenRect& r, ScreenRect want) {
  EXPECT_FLOAT_EQ(r.x, want.x);
  EXPECT_FLOAT_EQ(r.y, want.y);
  EXPECT_FLOAT_EQ(r.width, want.width);
  EXPECT_FLOAT_EQ(r.height, want.height);
}

// Tests the placement rules on a 1000x500 parent at (100, 50).
TEST(RectTransform, PlacesByAnchorsOffsetsAndPivot) {
  const ScreenRect parent{100, 50, 1000, 500};
  struct Case {
    const char* name;
    Vector2 anchorMin, anchorMax, pivot, position, size;
    ScreenRect want;
  };
  for (const Case& c : std::vector<Case>{
           {"centred box", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 100}, {500, 250, 200, 100}},
           {"moved box", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {10, -20}, {200, 100}, {510, 230, 200, 100}},
           {"top-left pivot", {0, 1}, {0, 1}, {0, 1}, {40, -30}, {300, 60}, {140, 460, 300, 60}},
           {"top-right pivot", {1, 1}, {1, 1}, {1, 1}, {-40, -30}, {300, 60}, {760, 460, 300, 60}},
           {"stretched", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {100, 50, 1000, 500}},
           {"stretched, inset", {0, 0}, {1, 1}, {0.5f, 0.5f}, {5, 10}, {-50, -40}, {130, 80, 950, 460}},
           {"bottom band", {0.1f, 0}, {0.9f, 0}, {0.5f, 0.5f}, {0, 150}, {0, 28}, {200, 186, 800, 28}},
       }) {
    SCOPED_TRACE(c.name);
    RectTransform rt;
    rt.anchorMin = c.anchorMin;
    rt.anchorMax = c.anchorMax;
    rt.pivot = c.pivot;
    rt.anchoredPosition = c.position;
    rt.sizeDelta = c.size;
    ExpectRect(rt.RectIn(parent), c.want);
  }
  RectTransform inset;
  inset.SetStretched({0, 0}, {1, 1}, 10, 20, 30, 40);
  ExpectRect(inset.RectIn(parent), {110, 70, 960, 440});
}

// Tests the scale factor: width only, height only, and the log-scale mean between them.
TEST(Canvas, ScaleFactorBlendsWidthAndHeight) {
  struct Case {
    int w, h;
    float match, want;
  };
  for (const Case& c : std::vector<Case>{{1920, 1080, 0.5f, 1},    {1280, 720, 0.5f, 2.0f / 3},
                                         {3840, 540, 0.5f, 1},     {960, 2160, 0.5f, 1},
                                         {960, 1080, 0, 0.5f},     {960, 1080, 1, 1},
                                         {720, 1560, 0.5f, 0.7368f}, {1920, 1080, 7, 1}}) {
    Canvas canvas;
    canvas.matchWidthOrHeight = c.match;
    EXPECT_NEAR(canvas.ScaleFactor(c.w, c.h), c.want, 1e-3) << c.w << "x" << c.h << " match " << c.match;
  }
}

// Tests screen rectangles through a scaled canvas, an object's scale about its pivot, and slots
// of a horizontal group that close up when a child is hidden.
TEST_F(RectTransformTest, ScreenRectsFollowCanvasScaleAndGroups) {
  GameObject* root = GameObject::Create("Root");
  EXPECT_FALSE(ScreenRectOf(root, 1280, 720)) << "not below a canvas";
  root->AddComponent<Canvas>();
  GameObject* box = GameObject::Create("Box", root);
  box->AddComponent<RectTransform>()->SetBox({0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {300, 150});
  ExpectRect(*ScreenRectOf(box, 1280, 720), {540, 310, 200, 100});
  box->localScale = {0.5f, 0.5f, 1};
  ExpectRect(*ScreenRectOf(box, 1280, 720), {590, 335, 100, 50});
  box->localScale = {1, 1, 1};

  GameObject* row = GameObject::Create("Row", box);
  row->AddComponent<HorizontalLayoutGroup>()->spacing = 30;  // 20 px at this scale
  GameObject* a = GameObject::Create("A", row);
  GameObject* b = GameObject::Create("B", row);
  ExpectRect(*ScreenRectOf(a, 1280, 720), {540, 310, 90, 100});
  ExpectRect(*ScreenRectOf(b, 1280, 720), {650, 310, 90, 100});
  a->SetActive(false);
  ExpectRect(*ScreenRectOf(b, 1280, 720), {540, 310, 200, 100});
  EXPECT_TRUE(HitTest(b, 1280, 720, 541, 311));
  EXPECT_FALSE(HitTest(b, 1280, 720, 740, 350)) << "right edge excluded";
}

// Tests what a point hits: the top-most drawn element, later canvases over earlier ones, groups
// that let points through or disable their buttons, and a click needing press and release on the
// same button.
TEST_F(RectTransformTest, PointsHitTheTopMostElement) {
  auto canvasWithButton = [](const char* name, int order, Vector2 size) {
    GameObject* root = GameObject::Create(name);
    root->AddComponent<Canvas>()->sortingOrder = order;
    GameObject* b = GameObject::Create("Button", root);
    b->AddComponent<Image>();
    b->AddComponent<RectTransform>()->SetBox({0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, size);
    return b->AddComponent<Button>();
  };
  Button* under = canvasWithButton("Under", 0, {600, 300});
  Button* over = canvasWithButton("Over", 5, {300, 150});
  int underClicks = 0, overClicks = 0;
  under->AddListener([&] { ++underClicks; });
  over->AddListener([&] { ++overClicks; });
  CanvasInput input;
  input.SetScreen(1920, 1080);
  auto click = [&](float x, float y) {
    input.PointerDown(0, x, y);
    input.PointerUp(0, x, y);
  };
  click(960, 540);
  EXPECT_EQ(overClicks, 1);
  EXPECT_EQ(underClicks, 0) << "the upper canvas shields the lower one";
  click(700, 540);
  EXPECT_EQ(underClicks, 1) << "outside the upper button the lower one answers";

  auto* group = over->gameObject()->parent()->AddComponent<CanvasGroup>();
  group->blocksRaycasts = false;
  click(960, 540);
  EXPECT_EQ(underClicks, 2) << "a group that blocks no rays lets points through";
  group->blocksRaycasts = true;
  group->interactable = false;
  click(960, 540);
  EXPECT_EQ(overClicks + underClicks, 3) << "a non-interactable group still shields, but does not click";
  group->interactable = true;

  input.PointerDown(0, 960, 540);
  input.PointerMove(0, 700, 540);
  EXPECT_EQ(input.pressed(), over->gameObject());
  EXPECT_EQ(input.hovered(), under->gameObject());
  input.PointerUp(0, 700, 540);
  EXPECT_EQ(overClicks, 1);
  EXPECT_EQ(underClicks, 2) << "pressed on one button, released on another: no click";
}

}  // namespace
}  // namespace ferry::platform
