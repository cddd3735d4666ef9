/*
 * Shows the launcher's one modal dialog and looks up its localised texts. The Show variants differ
 * in how they get the texts and the dialog's key; they all end in Open, which stores the caller's
 * actions, puts the dialog into LauncherState and then draws the labels from there. A click on a
 * button and a reply through LauncherState::Answer run the same OnClick methods. These run the
 * stored action and hide the object, and OnDisable then closes the dialog in the state.
 */
#include "ferry/ui/popout_hint_form.h"

#include <cstdint>

#include "ferry/platform/log.h"
#include "ferry/platform/ui/button.h"
#include "ferry/ui/hot_update_form.h"
#include "ferry/ui/launcher_state.h"

namespace Framework::Inner {

using ferry::platform::Button;
using ferry::platform::GameObject;
using ferry::platform::Ref;
namespace Log = ferry::platform::Log;
using ferry::platform::Text;

namespace {
// Null when either the object or its Text is missing, so the label pointers are tested before each
// use.
Text* TextAt(GameObject* root, std::string_view path) {
  GameObject* o = root->Find(path);
  return o ? o->GetComponent<Text>() : nullptr;
}
// Names from a server reach these texts; a control character in one shows as its escape.
std::string Shown(std::string_view s) { return Log::Printable(s, SIZE_MAX, true); }
}  // namespace

// An inactive object ends the walk for its whole branch, so texts below it keep their font. A call
// while the dialog is hidden therefore changes nothing.
void ResetTextsFontBelow(GameObject* root, const std::string& font) {
  if (!root || !root->activeInHierarchy()) return;
  for (auto* c : root->GetComponents())
    if (auto* t = dynamic_cast<Text*>(c)) t->fontName = font;
  for (GameObject* child : root->children()) ResetTextsFontBelow(child, font);
}

// The base class runs first because it settles which copy is the instance; another copy returns
// before it touches any child or adds a listener. The object is hidden last, and stays so until
// Open activates it.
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

// Replaces both tables instead of merging, so keys of an earlier load are gone; when a key appears
// twice in the data, the later item wins. isInit_ is set before UpdateBtnTxt so that lookups made
// from there already find the new table. The HotUpdateForm instance has to exist by the time this
// is called.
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

// An unknown key gives the empty text, the same as a lookup before the table is loaded, so callers
// cannot tell the two apart.
std::string PopoutHintForm::GetLocalizationString(const std::string& key, FormatValues objs) const {
  if (!isInit_) return {};
  auto it = allLocalizationPairs_.find(key);
  if (it == allLocalizationPairs_.end()) return {};
  if (!objs) return it->second;
  return ferry::platform::Format(it->second, *objs);
}

// Bypasses Localised, and the absent cancel text makes Open build a dialog with one button.
void PopoutHintForm::ShowLiteral(const std::string& key, const std::string& content,
                                 const std::string& confirmBtnContent, Action confirmAction) {
  Open(key, {content, confirmBtnContent, std::nullopt}, std::move(confirmAction), nullptr);
}

void PopoutHintForm::Show(const std::string& content, const std::string& confirmBtnContent,
                          const std::string& cancelBtnContent, Action confirmAction, Action cancelAction,
                          bool isShowCancel, FormatValues objs) {
  Open(content, Localised(content, confirmBtnContent, cancelBtnContent, isShowCancel, objs), std::move(confirmAction),
       std::move(cancelAction));
}

void PopoutHintForm::ShowAs(const std::string& key, const std::string& content, const std::string& confirmBtnContent,
                            const std::string& cancelBtnContent, Action confirmAction, Action cancelAction,
                            bool isShowCancel) {
  Open(key, Localised(content, confirmBtnContent, cancelBtnContent, isShowCancel, std::nullopt),
       std::move(confirmAction), std::move(cancelAction));
}

void PopoutHintForm::ShowWithDetail(const std::string& content, const std::string& detail,
                                    const std::string& confirmBtnContent, const std::string& cancelBtnContent,
                                    Action confirmAction, Action cancelAction, bool isShowCancel) {
  // The detail is added after the lookup, so braces or key-like words in it stay plain text. The
  // line break goes in only when there is a message above it; with an unknown key the detail
  // stands alone.
  Texts texts = Localised(content, confirmBtnContent, cancelBtnContent, isShowCancel, std::nullopt);
  if (!detail.empty()) {
    if (!texts.message.empty()) texts.message += '\n';
    texts.message += detail;
  }
  Open(content, std::move(texts), std::move(confirmAction), std::move(cancelAction));
}

// With a table loaded, each argument is a key, and an empty caption falls back to a default key.
// Without one, the arguments are the texts: an empty confirm caption gives "确认", and after loading
// it gives the entry for SYSTEM_532. The cancel text stays absent unless isShowCancel is set,
// which is what Open goes by.
PopoutHintForm::Texts PopoutHintForm::Localised(const std::string& content, const std::string& confirmBtnContent,
                                                const std::string& cancelBtnContent, bool isShowCancel,
                                                FormatValues objs) const {
  // Present but empty, so captions pass through Format, while a message without values is taken as
  // stored.
  static constexpr std::span<const ferry::platform::FormatArg> kNoValues{};
  Texts texts;
  if (isInit_) {
    texts.message = GetLocalizationString(content, objs);
    texts.confirm = GetLocalizationString(confirmBtnContent.empty() ? "SYSTEM_532" : confirmBtnContent, kNoValues);
    if (isShowCancel)
      texts.cancel = GetLocalizationString(cancelBtnContent.empty() ? "SYSTEM_533" : cancelBtnContent, kNoValues);
  } else {
    texts.message = content;
    texts.confirm = confirmBtnContent.empty() ? "确认" : confirmBtnContent;
    if (isShowCancel) texts.cancel = cancelBtnContent.empty() ? "取消" : cancelBtnContent;
  }
  return texts;
}

void PopoutHintForm::Open(const std::string& key, Texts texts, Action confirmAction, Action cancelAction) {
  gameObject()->SetActive(true);
  confirmAction_ = std::move(confirmAction);
  // Without a cancel button the last cancel action stays, out of reach.
  if (texts.cancel) cancelAction_ = std::move(cancelAction);
  // The state lives as long as the process and can outlast this form, so the actions hold a Ref
  // and test it before calling.
  Ref<PopoutHintForm> self(this);
  LauncherDialog dialog{key, Shown(texts.message), {Shown(texts.confirm)}, {[self] {
                          if (self) self->OnClickConfirmBtn();
                        }}};
  // Caption and action are added together, because a button's index in one list has to match its
  // index in the other.
  if (texts.cancel) {
    dialog.buttons.push_back(Shown(*texts.cancel));
    dialog.actions.push_back([self] {
      if (self) self->OnClickCancelBtn();
    });
  }
  LauncherState::Get().OpenDialog(std::move(dialog));
  DrawDialog();
}

// Relies on Open having put the dialog into the state first, always with a confirm caption, so
// buttons[0] exists. The cancel button is switched on or off each time, since the previous dialog
// may have differed.
void PopoutHintForm::DrawDialog() {
  const LauncherDialog* dialog = LauncherState::Get().dialog();
  if (!dialog) return;
  if (contentText) contentText->text = dialog->text;
  if (confirmBtnText) confirmBtnText->text = dialog->buttons[0];
  const bool cancel = dialog->buttons.size() > 1;
  if (cancel && cancelBtnText) cancelBtnText->text = dialog->buttons[1];
  if (cancelBtnObj) cancelBtnObj->SetActive(cancel);
}

void PopoutHintForm::OnClickConfirmBtn() {
  auto action = confirmAction_;  // the action may show the dialog again with a new one
  if (action) action();
  gameObject()->SetActive(false);
}

void PopoutHintForm::OnClickCancelBtn() {
  // A copy, as for confirm: the running action may lead to Open, which assigns cancelAction_.
  auto action = cancelAction_;
  if (action) action();
  gameObject()->SetActive(false);
}

// Hidden by its buttons or by anyone else, the dialog is no longer open.
void PopoutHintForm::OnDisable() {
  // The state is left alone when the component is disabled on an object that is still active, or
  // when it is not the instance.
  if (IsTheInstance() && !gameObject()->activeInHierarchy()) LauncherState::Get().CloseDialog();
}

void PopoutHintForm::OnDestroy() {
  // Closes a dialog still open when the form goes away; if OnDisable already did, CloseDialog
  // finds none and counts no change.
  if (IsTheInstance()) LauncherState::Get().CloseDialog();
}

void PopoutHintForm::ResetAllTextsFont(const std::string& font) { ResetTextsFontBelow(gameObject(), font); }

}  // namespace Framework::Inner
