/*
 * Turns what the launcher's forms show into listener events. Poll compares the widgets with the
 * values remembered from the previous call and reports the differences, so something that comes
 * and goes between two calls goes unnoticed. A dialog is announced once with a function to answer
 * it, and Answer presses the real button; its closing is reported by a later Poll.
 */
#include "ferry/ui/launcher_events.h"

#include "ferry/platform/engine.h"
#include "ferry/platform/ui/button.h"
#include "ferry/platform/ui/text.h"
#include "ferry/ui/flash_hint_form.h"
#include "ferry/ui/hot_update_form.h"
#include "ferry/ui/popout_hint_form.h"

namespace Framework::Inner {

using namespace ferry::platform;

namespace {

PopoutHintForm* OpenDialog() {
  auto* dialog = Engine::Get().FindObjectOfType<PopoutHintForm>(true);
  return dialog && dialog->gameObject()->activeSelf() ? dialog : nullptr;
}

// The position is the button's number in Answer: 0 is confirm, listed even without a label, and 1
// is cancel, listed only while active.
std::vector<std::string> Buttons(PopoutHintForm* dialog) {
  std::vector<std::string> buttons{dialog->confirmBtnText ? dialog->confirmBtnText->text : ""};
  GameObject* cancel = dialog->gameObject()->Find("Bottom/BtnRoot/CancelBtn");
  if (cancel && cancel->activeSelf()) buttons.push_back(dialog->cancelBtnText ? dialog->cancelBtnText->text : "");
  return buttons;
}

}  // namespace

void ScreenWatch::Reset() { *this = ScreenWatch(); }

void ScreenWatch::Poll(LauncherListener& listener) {
  Engine& e = Engine::Get();
  if (auto* form = e.FindObjectOfType<HotUpdateForm>(true)) {
    if (form->puidText && form->puidText->text != puid_) {
      puid_ = form->puidText->text;
      // An empty text is remembered but not reported, so the same id is reported again if it
      // returns after a blank.
      if (!puid_.empty()) listener.OnPlayer(puid_);
    }
    if (form->hintText && form->hintText->text != hint_) {
      hint_ = form->hintText->text;
      if (!hint_.empty()) listener.OnStep({form->hintKey, hint_});
    }
    LoadingEvent now{form->loadingText ? form->loadingText->text : "",
                     form->progressBarImg ? form->progressBarImg->fillAmount() : 0};
    // loadingSeen_ gets the first state reported even if it equals the initial values.
    if (!loadingSeen_ || now.line != loading_.line || now.fill != loading_.fill) {
      loadingSeen_ = true;
      loading_ = now;
      listener.OnLoading(now);
    }
  }
  if (auto* flash = e.FindObjectOfType<FlashHintForm>(true)) {
    bool shown = flash->gameObject()->activeSelf();
    // A hidden hint counts as empty, so the same message is reported again when it reappears after
    // a Poll that saw it hidden.
    std::string text = shown && flash->hintText ? flash->hintText->text : "";
    if (text != flash_) {
      flash_ = text;
      if (!text.empty()) listener.OnFlashHint(text);
    }
  }
  // Done before looking for an open dialog: if the pressed button showed the dialog again, the
  // listener gets the closing first and then the new dialog, in the same Poll.
  if (dialogOpen_ && answered_) {
    dialogOpen_ = answered_ = false;
    listener.OnDialogClosed();
  }
  PopoutHintForm* dialog = OpenDialog();
  if (!dialog) {
    if (dialogOpen_) {
      dialogOpen_ = false;
      listener.OnDialogClosed();
    }
    return;
  }
  if (dialogOpen_) return;
  dialogOpen_ = true;
  // Open flag and serial are set before the listener is called, so it may answer from inside
  // OnDialog. The function holds this, so the ScreenWatch must outlive it.
  uint64_t serial = ++dialogSerial_;
  DialogEvent event{dialog->contentText ? dialog->contentText->text : "", Buttons(dialog)};
  listener.OnDialog(event, [this, serial](size_t button) { return Answer(serial, button); });
}

bool ScreenWatch::AnswerDialog(size_t button) { return Answer(dialogSerial_, button); }

// The serial ties an answer to the dialog it was given for; one kept from an earlier dialog is
// refused, as is a second answer or a button that is not there.
bool ScreenWatch::Answer(uint64_t serial, size_t button) {
  PopoutHintForm* dialog = OpenDialog();
  if (!dialogOpen_ || answered_ || serial != dialogSerial_ || !dialog || button >= Buttons(dialog).size()) return false;
  // The action may show the dialog again with another message: that is a new dialog.
  answered_ = true;
  const char* path = button == 0 ? "Bottom/BtnRoot/ConfirmBtn" : "Bottom/BtnRoot/CancelBtn";
  if (GameObject* b = dialog->gameObject()->Find(path))
    if (auto* click = b->GetComponent<Button>()) click->Click();
  return true;
}

}  // namespace Framework::Inner
