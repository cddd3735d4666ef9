/*
 * Drives the progress screen: Awake finds the widgets by path, and the setters then change them as
 * the update moves on. Hint, download line, fill and player id are written to LauncherState first
 * and drawn from what it holds. SetProgress also feeds UpdateRemaining, which keeps a few seconds
 * of samples to estimate the time left. A coroutine rolls the phrases on its own. Widgets may be
 * absent from the scene, so the pointers are tested before use.
 */
#include "ferry/ui/hot_update_form.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "ferry/platform/application.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/ui/button.h"
#include "ferry/sdk/facade/global_prefers_adapter.h"
#include "ferry/sdk/facade/global_sdk_adapter.h"
#include "ferry/ui/flash_hint_form.h"
#include "ferry/ui/launcher_state.h"
#include "ferry/ui/popout_hint_form.h"

namespace Framework::Inner {

using namespace ferry::platform;
using Framework::Adapter::GlobalSDK::GlobalPrefersAdapter;
using Framework::Adapter::GlobalSDK::GlobalSDKAdapter;

namespace {
constexpr std::span<const FormatArg> kNoValues{};

// Gives null when the path leads nowhere, so a scene without that widget still works.
template <class T>
T* At(GameObject* root, std::string_view path) {
  GameObject* o = root->Find(path);
  return o ? o->GetComponent<T>() : nullptr;
}
}  // namespace

HotUpdateForm::HotUpdateForm()
    : funnyWordsPool{"SYSTEM_563", "SYSTEM_564", "SYSTEM_565", "SYSTEM_566", "SYSTEM_567",
                     "SYSTEM_568", "SYSTEM_569", "SYSTEM_570", "SYSTEM_571"} {}

void HotUpdateForm::Awake() {
  Singleton<HotUpdateForm>::Awake();
  if (!IsTheInstance()) return;
  GameObject* root = gameObject();
  progressBarImg = At<Image>(root, "Bg/ProgressBar");
  loadingText = At<Text>(root, "Bg/LoadingText");
  hintText = At<Text>(root, "Bg/Hint");
  puidText = At<Text>(root, "Bg/Puid");
  funnyWords = At<Text>(root, "Bg/FunnyWords/FunnyWordsTxt");
  percentText_ = At<Text>(root, "Bg/Percent");
  remainingText_ = At<Text>(root, "Bg/Remaining");
  versionText_ = At<Text>(root, "Bg/Version");
  if (funnyWords) funnyWords->text.clear();
  if (hintText) hintText->text.clear();
  // The state takes over the fill the bar has in the scene, or 0 without a bar.
  LauncherState::Get().StartProgressScreen(progressBarImg ? progressBarImg->fillAmount() : 0);
  if (auto* copy = At<Button>(root, "Bg/Puid/CopyBtn")) copy->AddListener([this] { OnClickCopyBtn(); });
  WireCustomerService();
  FunnyWordsGo = root->Find("Bg/FunnyWords");
  StartCoroutine(RollingFunnyWords());

  // The launcher's language preference is normalised before the hot update reads it.
  const char* kKey = "locallanguage";
  int stored = GlobalPrefersAdapter::Prefers_HasKey(kKey) ? GlobalPrefersAdapter::GetPrefers_Int(kKey) : 0;
  // A missing preference, 0, 2 and 3 all end up as 3; another value, such as 1, is written back
  // unchanged. WireCustomerService must have run before this, since it finds customServiceText_.
  if (!GlobalPrefersAdapter::Prefers_HasKey(kKey) || stored == 0 || stored == 2 || stored == 3) {
    GlobalPrefersAdapter::SetPrefers_Int(kKey, 3);
    if (customServiceText_) customServiceText_->text = "Contact Us";
  } else {
    GlobalPrefersAdapter::SetPrefers_Int(kKey, stored);
  }
}

void HotUpdateForm::WireCustomerService() {
  GameObject* root = gameObject();
  customServiceText_ = At<Text>(root, "Bg/CustomServiceBtn/Text");
  customServiceReddot_ = root->Find("Bg/CustomServiceBtn/CustomServiceReddot");
  if (auto* btn = At<Button>(root, "Bg/CustomServiceBtn")) btn->AddListener([this] { OnClickCustomServiceBtn(); });
  // The SDK may hold the listener longer than the form lives, so it captures a Ref and tests it,
  // not a bare this.
  Ref<HotUpdateForm> self(this);
  GlobalSDKAdapter::SetCustomerUnreadMessageListener([self](const NimboNS::IntMap&) {
    if (self && self->customServiceReddot_) self->customServiceReddot_->SetActive(true);
  });
  if (customServiceReddot_) customServiceReddot_->SetActive(false);
}

void HotUpdateForm::OnDestroy() {
  Log::Info("Destroy HotUpdateForm");
  progressBarImg = nullptr;
  // A duplicate that is not the instance must not wipe the state the real form is showing.
  if (!IsTheInstance()) return;
  LauncherState& state = LauncherState::Get();
  state.SetPlayer("");
  state.SetStep("", "");
  state.SetLoadingLine("");
  state.SetFill(0);
}

// Runs until the form's own object is found inactive after a wait. The key is remembered once
// shown, so that the next pick leaves it out.
FrameTask HotUpdateForm::RollingFunnyWords() {
  while (gameObject()->activeSelf()) {
    std::string key = RandomFunnyWords();
    if (funnyWords) funnyWords->text = PopoutHintForm::Instance()->GetLocalizationString(key, kNoValues);
    lastKey_ = key;
    co_await WaitForSeconds(4.5);
  }
}

// With the nine keys of the constructor, the first pick has nine choices and later ones eight.
// When nothing else is left, as in a pool of one, the last key comes again; an empty pool with no
// last key gives an empty string.
std::string HotUpdateForm::RandomFunnyWords() {
  std::vector<const std::string*> choices;
  for (const auto& k : funnyWordsPool)
    if (!lastKey_ || k != *lastKey_) choices.push_back(&k);
  if (choices.empty()) return lastKey_.value_or(std::string{});
  std::uniform_int_distribution<size_t> pick(0, choices.size() - 1);
  return *choices[pick(rng_)];
}

// The key is kept in the state only for localised hints, which lets SetRetryWait look the text up
// again later. Plain text is stored with an empty key.
void HotUpdateForm::SetHint(const std::string& content, bool isLocalization) {
  std::string shown = content;
  if (!content.empty() && isLocalization) shown = PopoutHintForm::Instance()->GetLocalizationString(content, kNoValues);
  LauncherState& state = LauncherState::Get();
  state.SetStep(isLocalization ? content : std::string(), shown);
  if (hintText) hintText->text = state.step().text;
}

void HotUpdateForm::SetRetryWait(int64_t secondsLeft) {
  if (secondsLeft <= 0) {
    // exchange empties the saved hint while taking it, so a second call with 0 changes nothing. A
    // saved key is looked up anew; without one the saved text is put back as it was.
    if (auto before = std::exchange(hintBeforeWait_, std::nullopt)) {
      if (!before->first.empty()) SetHint(before->first, true);
      else SetHint(before->second, false);
    }
    return;
  }
  // Saved on the first tick only. Later ticks find the count-down itself in the state and would
  // otherwise save that as the hint to restore.
  if (!hintBeforeWait_) hintBeforeWait_.emplace(LauncherState::Get().step().key, LauncherState::Get().step().text);
  const std::string n = std::to_string(secondsLeft);
  std::string text = n;
  text += " 秒后重试… Retrying in ";
  text += n;
  text += " s…";
  SetHint(text, false);
}

void HotUpdateForm::SetLoadingHint(const std::string& content) {
  LauncherState& state = LauncherState::Get();
  state.SetLoadingLine(content);
  if (loadingText) loadingText->text = state.loading().line;
}

void HotUpdateForm::SetProgress(float rate) {
  // Values outside 0 to 1 are cut off here, so the bar, the percentage and the estimate all work
  // with the same range. For example, 0.999 is shown as 99%, and 1.2 as 100%.
  const float shown = std::clamp(rate, 0.0f, 1.0f);
  LauncherState& state = LauncherState::Get();
  state.SetFill(shown);
  if (progressBarImg) progressBarImg->SetFillAmount(state.loading().fill);
  // Whole percents, rounded down: "100%" only when the bar is full.
  if (percentText_) percentText_->text = std::to_string(static_cast<int>(std::floor(shown * 100 + 1e-4f))) + "%";
  UpdateRemaining(shown);
}

// Estimates from samples of the last four seconds or so, taken at least 0.25 s apart. The text
// appears when they span 3.75 s or more and both halves moved at similar speeds, and is then
// rewritten at most every 0.5 s. It depends on being called regularly, as samples are taken only
// here.
void HotUpdateForm::UpdateRemaining(float rate) {
  constexpr double kWindow = 4, kEvery = 0.25, kRefresh = 0.5;
  const double now = Engine::Get().time();
  if (!samples_.empty() && rate + 1e-4f < samples_.back().rate) samples_.clear();  // a new start
  // Calls that come sooner than kEvery raise the newest sample and add none, which keeps the list
  // short at any frame rate.
  if (samples_.empty() || now - samples_.back().time >= kEvery) samples_.push_back({now, rate});
  else samples_.back().rate = std::max(samples_.back().rate, rate);
  // The newest sample is less than kEvery old, so it stays and front and back below are valid.
  std::erase_if(samples_, [&](const Sample& s) { return now - s.time > kWindow + kEvery; });
  auto hide = [this] {
    remainingShownAt_ = -1;
    if (remainingText_) remainingText_->text.clear();
  };
  const Sample& first = samples_.front();
  const Sample& last = samples_.back();
  if (rate >= 1 || last.time - first.time < kWindow - kEvery) return hide();
  // Steady: the second half of the window went about as fast as the first.
  const Sample* middle = &first;
  for (const Sample& s : samples_)
    if (s.time <= (first.time + last.time) / 2) middle = &s;
  // The lower bound on the time avoids dividing by zero when middle is still the first sample;
  // early is then 0, which counts as not steady.
  double early = (middle->rate - first.rate) / std::max(1e-6, middle->time - first.time);
  double late = (last.rate - middle->rate) / std::max(1e-6, last.time - middle->time);
  double speed = (last.rate - first.rate) / (last.time - first.time);
  // Steady means the faster half is at most 1.5 times the slower: 0.020 and 0.025 per second pass,
  // 0.020 and 0.040 do not.
  if (speed <= 0 || early <= 0 || late <= 0 || std::max(early, late) > 1.5 * std::min(early, late)) {
    // Once shown, an estimate stays through a bumpy stretch while the bar still moves.
    if (remainingShownAt_ < 0 || speed <= 0) return hide();
  }
  if (remainingShownAt_ >= 0 && now - remainingShownAt_ < kRefresh) return;
  remainingShownAt_ = now;
  // Half a bar left at 0.008 per second is 62.5 s, rounded up to 63 and shown as "≈ 1:03"; 3725 s
  // would read "≈ 1:02:05". The cap keeps a nearly still bar from giving a number too large to
  // convert.
  auto seconds = static_cast<int64_t>(std::ceil(std::min(1e7, (1 - rate) / speed)));
  auto twoDigits = [](int64_t n) {
    std::string digits = std::to_string(n);
    if (n < 10) digits.insert(digits.begin(), '0');
    return digits;
  };
  std::string text = "≈ ";
  if (seconds >= 3600) {
    text += std::to_string(seconds / 3600);
    text += ':';
    text += twoDigits(seconds / 60 % 60);
  } else {
    text += std::to_string(seconds / 60);
  }
  text += ':';
  text += twoDigits(seconds % 60);
  if (remainingText_) remainingText_->text = std::move(text);
}

void HotUpdateForm::SetGameVersion(const std::string& version) {
  if (!versionText_) return;
  versionText_->text.clear();
  if (!version.empty()) versionText_->text.append("v").append(version);
}

void HotUpdateForm::SetPuid(const std::string& puid) {
  LauncherState& state = LauncherState::Get();
  state.SetPlayer(puid);
  if (puidText) puidText->text = state.player();
}

// Hides the phrase's object alone. The coroutine watches the form's object, so phrases keep
// changing while hidden.
void HotUpdateForm::SetFunnyWordsStatus(bool active) {
  if (FunnyWordsGo) FunnyWordsGo->SetActive(active);
}

// Replaces the fixed "Contact Us" that Awake may have set with the localised text.
void HotUpdateForm::UpdateBtnTxt() {
  if (!customServiceText_) return;
  customServiceText_->text = PopoutHintForm::Instance()->GetLocalizationString("GENERAL_BTN_1", kNoValues);
  Log::Info(customServiceText_->text);
}

void HotUpdateForm::ResetAllTextsFont(const std::string& font) { ResetTextsFontBelow(gameObject(), font); }

// Copies what the label shows; without a label an empty string goes to the clipboard, and the hint
// appears all the same.
void HotUpdateForm::OnClickCopyBtn() {
  Application::SetClipboard(puidText ? puidText->text : std::string{});
  FlashHintForm::Instance()->ShowHint(PopoutHintForm::Instance()->GetLocalizationString("SYSTEM_315", kNoValues));
}

void HotUpdateForm::OnClickCustomServiceBtn() { GlobalSDKAdapter::LaunchCustomer(); }

}  // namespace Framework::Inner
