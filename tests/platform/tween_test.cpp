#include "ferry/platform/tween.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ferry/platform/ui/canvas_group.h"
#include "ferry/platform/ui/image.h"
#include "ferry/platform/ui/tweens.h"
#include "tests/support/engine_fixture.h"

namespace ferry::platform {
namespace {

class TweenTest : public test::EngineTest {
 protected:
  Image* MakeImage(float alpha = 1) {
    object = GameObject::Create("Splash");
    Image* image = object->AddComponent<Image>();
    image->color = Color{1, 1, 1, alpha};
    return image;
  }
  // The logo sequence of the start scene: fade in, hold, fade out.
  std::shared_ptr<Sequence> LogoSequence(Image* logo, int* completions) {
    auto seq = Sequence::Create();
    seq->Append(FadeTo(logo, 1.0f, 0.5)).Append(FadeTo(logo, 1.0f, 0.4)).Append(FadeTo(logo, 0.0f, 0.5));
    seq->OnComplete([completions] { ++*completions; });
    return seq;
  }
  GameObject* object = nullptr;
};

// Tests that the 1.4 s logo sequence ends exactly on the frame its time is up, whatever the frame
// length, and calls back once.
TEST_F(TweenTest, LogoSequenceCompletesOnceOnTheRightFrame) {
  struct Case {
    double dt;
    int frames;
  };
  for (Case c : {Case{0.1, 14}, Case{1.0 / 60, 84}, Case{0.35, 4}, Case{0.7, 2}}) {
    SCOPED_TRACE(c.dt);
    engine().Reset();
    Image* logo = MakeImage(0.3f);
    int completions = 0;
    auto seq = LogoSequence(logo, &completions);
    EXPECT_DOUBLE_EQ(seq->Duration(), 1.4);
    StepFrames(c.frames - 1, c.dt);
    EXPECT_EQ(completions, 0);
    EXPECT_GT(logo->color.a, 0.0f);
    Step(c.dt);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(logo->color.a, 0.0f);
    EXPECT_TRUE(seq->IsComplete());
    StepFrames(5, c.dt);
    EXPECT_EQ(completions, 1);
  }
}

// Tests the values along the way: the fade in starts from the colour's alpha, the hold keeps 1.
TEST_F(TweenTest, LogoSequenceValuesAlongTheWay) {
  Image* logo = MakeImage(0.3f);
  int completions = 0;
  LogoSequence(logo, &completions);
  Step(0.25);
  EXPECT_FLOAT_EQ(logo->color.a, 0.65f);
  Step(0.25);
  EXPECT_EQ(logo->color.a, 1.0f);
  Step(0.4);
  EXPECT_EQ(logo->color.a, 1.0f);
  Step(0.25);
  EXPECT_FLOAT_EQ(logo->color.a, 0.5f);
  EXPECT_EQ(completions, 0);
}

// Tests that one very long frame finishes every member in order, then the sequence.
TEST_F(TweenTest, HugeFrameFinishesEverythingAtOnceInOrder) {
  Image* logo = MakeImage(0.3f);
  std::vector<std::string> order;
  auto seq = Sequence::Create();
  auto in = FadeTo(logo, 1.0f, 0.5);
  in->OnComplete([&] { order.push_back("in"); });
  auto out = FadeTo(logo, 0.0f, 0.5);
  out->OnComplete([&] { order.push_back("out"); });
  seq->Append(in).Append(FadeTo(logo, 1.0f, 0.4)).Append(out);
  seq->OnComplete([&] { order.push_back("sequence"); });
  Step(1000);
  EXPECT_EQ(order, (std::vector<std::string>{"in", "out", "sequence"}));
  EXPECT_EQ(logo->color.a, 0.0f);
  EXPECT_EQ(PlayingTweenCount(), 0u);
}

TEST_F(TweenTest, ScaleAndFillReachExactEndValues) {
  GameObject* logo = GameObject::Create("Logo");
  logo->localScale = Vector3{0.75f, 0.75f, 0.75f};
  ScaleTo(logo, 1.0f, 0.5);
  Image* fill = GameObject::Create("fill")->AddComponent<Image>();
  fill->SetFillAmount(0);
  int filled = 0;
  FillTo(fill, 0.9f, 2.5)->OnComplete([&] { ++filled; });

  Step(0.25);
  EXPECT_FLOAT_EQ(logo->localScale.x, 0.875f);
  EXPECT_FLOAT_EQ(logo->localScale.z, 0.875f);
  EXPECT_FLOAT_EQ(fill->fillAmount(), 0.09f);
  Step(0.25);
  EXPECT_EQ(logo->localScale, (Vector3{1, 1, 1}));
  Step(0.75);
  EXPECT_FLOAT_EQ(fill->fillAmount(), 0.45f);
  EXPECT_EQ(filled, 0);
  Step(1.25);
  EXPECT_EQ(filled, 1);
  EXPECT_EQ(fill->fillAmount(), 0.9f);
}

// Tests that a tween plays from the frame after the one that created it.
TEST_F(TweenTest, StartsOnTheNextFrame) {
  Image* fill = MakeImage();
  fill->SetFillAmount(0);
  struct Starter : Component {
    Image* target = nullptr;
    void Update() override {
      if (!started) FillTo(target, 1.0f, 1.0);
      started = true;
    }
    bool started = false;
  };
  object->AddComponent<Starter>()->target = fill;
  Step(0.5);  // its first Update creates the tween
  EXPECT_EQ(fill->fillAmount(), 0.0f);
  Step(0.5);
  EXPECT_FLOAT_EQ(fill->fillAmount(), 0.5f);
}

TEST_F(TweenTest, KillLeavesTheValueAndNeverCallsBack) {
  Image* fill = MakeImage();
  fill->SetFillAmount(0);
  int calls = 0;
  auto tween = FillTo(fill, 0.9f, 2.5);
  tween->OnComplete([&] { ++calls; });
  Image* logo = GameObject::Create("Logo")->AddComponent<Image>();
  int seqCalls = 0;
  auto seq = LogoSequence(logo, &seqCalls);
  Step(1.25);
  tween->Kill();
  seq->Kill();
  EXPECT_FALSE(tween->IsActive());
  StepFrames(10, 1.0);
  EXPECT_FLOAT_EQ(fill->fillAmount(), 0.45f);
  EXPECT_FLOAT_EQ(logo->color.a, 0.3f);  // 0.35 s into the fade out
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(seqCalls, 0);
  tween->Kill(true);  // ended already
  EXPECT_EQ(calls, 0);
}

TEST_F(TweenTest, KillWithCompleteJumpsToTheEnd) {
  Image* logo = MakeImage(0.3f);
  int completions = 0;
  auto seq = LogoSequence(logo, &completions);
  Step(0.1);
  seq->Kill(true);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(logo->color.a, 0.0f);
  Step();
  EXPECT_EQ(completions, 1);
}

// Tests a fade that is restarted on the same group: the old one is killed, the new one runs a
// full duration from full alpha.
TEST_F(TweenTest, KillTweensOfTargetRestartsAFade) {
  CanvasGroup* group = GameObject::Create("Bottom")->AddComponent<CanvasGroup>();
  int hidden = 0;
  FadeTo(group, 0.0f, 1.5)->OnComplete([&] { ++hidden; });
  Step(0.5);
  EXPECT_EQ(KillTweensOf(group), 1);
  group->SetAlpha(1);
  FadeTo(group, 0.0f, 1.5)->OnComplete([&] { ++hidden; });
  Step(0.75);
  EXPECT_FLOAT_EQ(group->alpha(), 0.5f);
  Step(0.75);
  EXPECT_EQ(group->alpha(), 0.0f);
  EXPECT_EQ(hidden, 1);
}

TEST_F(TweenTest, DestroyedTargetStopsSilently) {
  Image* logo = MakeImage(0.3f);
  int completions = 0;
  auto seq = LogoSequence(logo, &completions);
  GameObject* other = GameObject::Create("Other");
  int scaled = 0;
  auto scale = ScaleTo(other, 2.0f, 1.0);
  scale->OnComplete([&] { ++scaled; });
  Step(0.25);
  Destroy(object);
  Destroy(other);
  StepFrames(3, 1.0);
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(scaled, 0);
  EXPECT_FALSE(seq->IsActive());
  EXPECT_FALSE(scale->IsActive());
  EXPECT_FALSE(seq->IsComplete());
  EXPECT_EQ(PlayingTweenCount(), 0u);
}

// Tests that a completion callback may start the next tween, which plays from the next frame.
TEST_F(TweenTest, CallbackStartsANewTween) {
  Image* image = MakeImage(0);
  std::shared_ptr<Tween> second;
  FadeTo(image, 1.0f, 0.5)->OnComplete([&] { second = FillTo(image, 0.0f, 0.5); });
  Step(0.5);
  ASSERT_TRUE(second);
  EXPECT_EQ(image->fillAmount(), 1.0f);
  Step(0.25);
  EXPECT_FLOAT_EQ(image->fillAmount(), 0.5f);
}

TEST_F(TweenTest, EngineResetKillsEveryTween) {
  Image* image = MakeImage();
  int calls = 0;
  FadeTo(image, 0.0f, 1.0)->OnComplete([&] { ++calls; });
  engine().Reset();
  EXPECT_EQ(PlayingTweenCount(), 0u);
  StepFrames(3, 1.0);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace ferry::platform
