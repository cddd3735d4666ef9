#include "ferry/ui/popout_hint_form.h"

#include <cstdint>

#include "ferry/platform/log.h"
#include "ferry/platform/ui/button.h"
#include "ferry/ui/hot_update_form.h"

namespace Framework::Inner {

using ferry::platform::Button;
using ferry::platform::GameObject;
namespace Log = ferry::platform::Log;
using ferry::platform::Text;

namespace {
Text* TextAt(GameObject* root, std::string_view path) {
  GameObject* o = root->Find(path);
  return o ? o->GetComponent<Text>() : nullptr;
}
// Names from a server reach these texts; a control character in one shows as its escape.
std::string Shown(std::string_view s) { return Log::Printable(s, SIZE_MAX, true); }

void SetText(Text* t, std::string s) {
  if (t) t->text = Shown(s);
}
}  // namespace

void ResetTextsFontBelow(GameObject* root, const std::string& font) {
  if (!root || !root->activeInHierarchy()) return;
  for (auto* c : root->GetComponents())
    if (auto* t = dynamic_cast<Text*>(c)) t->fontName = font;
  for (GameObject* child : root->children()) ResetTextsFontBelow(child, font);
}

void PopoutHintForm::Awake() {
  Singleton<PopoutHintForm>::Awake();
  if (!IsTheInstance()) return;
  GameObject* root = gameObject();
  contentText = TextAt(root, "Bottom/Content");
  confirmBtnText = TextAt(root, "Bottom/BtnRoot/ConfirmBtn/Text");
  cancelBtnText = TextAt(root, "Bottom/BtnRoot/CancelBtn/Text");
  cancelBtnObj = root->Find("Bottom/BtnRoot/CancelBtn");
  if (GameObject* b = root->Find("Bottom/BtnRoot/ConfirmBtn"))
    if (auto* btn = b->GetComponent<Button>()) btn->AddListener([this] { OnClickConfirmBtn(); });
  if (cancelBtnObj)
    if (auto* btn = cancelBtnObj->GetComponent<Button>()) btn->AddListener([this] { OnClickCancelBtn(); });
  root->SetActive(false);
}

void PopoutHintForm::InitLocalizaton(const HotLocalizationData& data) {
  allLocalizationPairs_ = {};
  allLocalizationPairs_.reserve(data.items.size() + 30);
  for (const auto& item : data.items) allLocalizationPairs_[item.key] = item.value;
  allColorPaletteItems_ = {};
  allColorPaletteItems_.reserve(data.colorPalette.size() + 5);
  for (const auto& c : data.colorPalette) allColorPaletteItems_[c.name] = c.color;
  isInit_ = true;
  currentFontSize_ = data.FontSizeRate;
  Log::Info("包体多语言初始化成功");
  HotUpdateForm::Instance()->UpdateBtnTxt();
}

std::string PopoutHintForm::GetLocalizationString(const std::string& key, FormatValues objs) const {
  if (!isInit_) return {};
  auto it = allLocalizationPairs_.find(key);
  if (it == allLocalizationPairs_.end()) return {};
  if (!objs) return it->second;
  return ferry::platform::Format(it->second, *objs);
}

void PopoutHintForm::ShowLiteral(const std::string& content, const std::string& confirmBtnContent,
                                 Action confirmAction) {
  gameObject()->SetActive(true);
  SetText(contentText, content);
  SetText(confirmBtnText, confirmBtnContent);
  confirmAction_ = std::move(confirmAction);
  if (cancelBtnObj) cancelBtnObj->SetActive(false);
}

void PopoutHintForm::Show(const std::string& content, const std::string& confirmBtnContent,
                          const std::string& cancelBtnContent, Action confirmAction, Action cancelAction,
                          bool isShowCancel, FormatValues objs) {
  static constexpr std::span<const ferry::platform::FormatArg> kNoValues{};
  gameObject()->SetActive(true);
  if (isInit_) {
    SetText(contentText, GetLocalizationString(content, objs));
    SetText(confirmBtnText, GetLocalizationString(confirmBtnContent.empty() ? "SYSTEM_532" : confirmBtnContent, kNoValues));
  } else {
    SetText(contentText, content);
    SetText(confirmBtnText, confirmBtnContent.empty() ? "确认" : confirmBtnContent);
  }
  confirmAction_ = std::move(confirmAction);
  if (!isShowCancel) {
    if (cancelBtnObj) cancelBtnObj->SetActive(false);
    return;
  }
  if (isInit_) {
    SetText(cancelBtnText, GetLocalizationString(cancelBtnContent.empty() ? "SYSTEM_533" : cancelBtnContent, kNoValues));
  } else {
    SetText(cancelBtnText, cancelBtnContent.empty() ? "取消" : cancelBtnContent);
  }
  if (cancelBtnObj) cancelBtnObj->SetActive(true);
  cancelAction_ = std::move(cancelAction);
}

void PopoutHintForm::ShowWithDetail(const std::string& content, const std::string& detail,
                                    const std::string& confirmBtnContent, const std::string& cancelBtnContent,
                                    Action confirmAction, Action cancelAction, bool isShowCancel) {
  Show(content, confirmBtnContent, cancelBtnContent, std::move(confirmAction), std::move(cancelAction), isShowCancel);
  if (contentText && !detail.empty()) {
    if (!contentText->text.empty()) contentText->text += '\n';
    contentText->text += Shown(detail);
  }
}

void PopoutHintForm::OnClickConfirmBtn() {
  auto action = confirmAction_;  // the action may show the dialog again with a new one
  if (action) action();
  gameObject()->SetActive(false);
}

void PopoutHintForm::OnClickCancelBtn() {
  auto action = cancelAction_;
  if (action) action();
  gameObject()->SetActive(false);
}

void PopoutHintForm::ResetAllTextsFont(const std::string& font) { ResetTextsFontBelow(gameObject(), font); }

}  // namespace Framework::Inner
