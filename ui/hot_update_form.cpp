#include "ferry/ui/hot_update_form.h"

#include <string>
#include <utility>

#include "ferry/platform/application.h"
#include "ferry/platform/ui/button.h"
#include "ferry/sdk/facade/global_prefers_adapter.h"
#include "ferry/sdk/facade/global_sdk_adapter.h"
#include "ferry/ui/flash_hint_form.h"
#include "ferry/ui/popout_hint_form.h"

namespace Framework::Inner {

using namespace ferry::platform;
using Framework::Adapter::GlobalSDK::GlobalPrefersAdapter;
using Framework::Adapter::GlobalSDK::GlobalSDKAdapter;

namespace {
constexpr std::span<const FormatArg> kNoValues{};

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
  if (funnyWords) funnyWords->text.clear();
  if (hintText) hintText->text.clear();
  if (auto* copy = At<Button>(root, "Bg/Puid/CopyBtn")) copy->AddListener([this] { OnClickCopyBtn(); });
  WireCustomerService();
  FunnyWordsGo = root->Find("Bg/FunnyWords");
  StartCoroutine(RollingFunnyWords());

  // The launcher's language preference is normalised before the hot update reads it.
  const char* kKey = "locallanguage";
  int stored = GlobalPrefersAdapter::Prefers_HasKey(kKey) ? GlobalPrefersAdapter::GetPrefers_Int(kKey) : 0;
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
  Ref<HotUpdateForm> self(this);
  GlobalSDKAdapter::SetCustomerUnreadMessageListener([self](const NimboNS::IntMap&) {
    if (self && self->customServiceReddot_) self->customServiceReddot_->SetActive(true);
  });
  if (customServiceReddot_) customServiceReddot_->SetActive(false);
}

void HotUpdateForm::OnDestroy() {
  Log::Info("Destroy HotUpdateForm");
  progressBarImg = nullptr;
}

FrameTask HotUpdateForm::RollingFunnyWords() {
  while (gameObject()->activeSelf()) {
    std::string key = RandomFunnyWords();
    if (funnyWords) funnyWords->text = PopoutHintForm::Instance()->GetLocalizationString(key, kNoValues);
    lastKey_ = key;
    co_await WaitForSeconds(4.5);
  }
}

std::string HotUpdateForm::RandomFunnyWords() {
  std::vector<const std::string*> choices;
  for (const auto& k : funnyWordsPool)
    if (!lastKey_ || k != *lastKey_) choices.push_back(&k);
  if (choices.empty()) return lastKey_.value_or(std::string{});
  std::uniform_int_distribution<size_t> pick(0, choices.size() - 1);
  return *choices[pick(rng_)];
}

void HotUpdateForm::SetHint(const std::string& content, bool isLocalization) {
  std::string shown = content;
  if (!content.empty() && isLocalization) shown = PopoutHintForm::Instance()->GetLocalizationString(content, kNoValues);
  hintKey = isLocalization ? content : std::string();
  if (hintText) hintText->text = shown;
}

void HotUpdateForm::SetRetryWait(int64_t secondsLeft) {
  if (secondsLeft <= 0) {
    if (auto before = std::exchange(hintBeforeWait_, std::nullopt)) {
      if (!before->first.empty()) SetHint(before->first, true);
      else SetHint(before->second, false);
    }
    return;
  }
  if (!hintBeforeWait_) hintBeforeWait_.emplace(hintKey, hintText ? hintText->text : std::string());
  const std::string n = std::to_string(secondsLeft);
  std::string text = n;
  text += " 秒后重试… Retrying in ";
  text += n;
  text += " s…";
  SetHint(text, false);
}

void HotUpdateForm::SetLoadingHint(const std::string& content) {
  if (loadingText) loadingText->text = content;
}

void HotUpdateForm::SetProgress(float rate) {
  if (progressBarImg) progressBarImg->SetFillAmount(rate);
}

void HotUpdateForm::SetPuid(const std::string& puid) {
  if (puidText) puidText->text = puid;
}

void HotUpdateForm::SetFunnyWordsStatus(bool active) {
  if (FunnyWordsGo) FunnyWordsGo->SetActive(active);
}

void HotUpdateForm::UpdateBtnTxt() {
  if (!customServiceText_) return;
  customServiceText_->text = PopoutHintForm::Instance()->GetLocalizationString("GENERAL_BTN_1", kNoValues);
  Log::Info(customServiceText_->text);
}

void HotUpdateForm::ResetAllTextsFont(const std::string& font) { ResetTextsFontBelow(gameObject(), font); }

void HotUpdateForm::OnClickCopyBtn() {
  Application::SetClipboard(puidText ? puidText->text : std::string{});
  FlashHintForm::Instance()->ShowHint(PopoutHintForm::Instance()->GetLocalizationString("SYSTEM_315", kNoValues));
}

void HotUpdateForm::OnClickCustomServiceBtn() { GlobalSDKAdapter::LaunchCustomer(); }

}  // namespace Framework::Inner
