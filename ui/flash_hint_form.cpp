/*
 * Shows one short message at a time and lets it fade. ShowHint activates the object, passes the
 * text through LauncherState to the label and starts the fade, whose end deactivates the object
 * again. OnDisable and OnDestroy then clear the message in the state.
 */
#include "ferry/ui/flash_hint_form.h"

#include "ferry/ui/launcher_state.h"
#include "ferry/ui/popout_hint_form.h"

namespace Framework::Inner {

using namespace ferry::platform;

void FlashHintForm::Awake() {
  Singleton<FlashHintForm>::Awake();
  if (!IsTheInstance()) return;
  if (GameObject* bottom = gameObject()->Find("Bottom")) _canvasGroup = bottom->GetComponent<CanvasGroup>();
  if (GameObject* t = gameObject()->Find("Bottom/Text")) hintText = t->GetComponent<Text>();
  gameObject()->SetActive(false);
}

void FlashHintForm::ShowHint(const std::string& content) {
  gameObject()->SetActive(true);
  LauncherState::Get().SetFlashHint(content);
  if (hintText) hintText->text = LauncherState::Get().flashHint();
  if (!_canvasGroup) return;
  _canvasGroup->SetAlpha(1);
  // A fade still running from an earlier hint is stopped first, or it would go on lowering the new
  // hint's alpha.
  KillTweensOf(_canvasGroup, false);
  // The form may be destroyed before the fade ends, so the callback holds a Ref and tests it.
  Ref<FlashHintForm> self(this);
  FadeTo(_canvasGroup, 0, 1.5)->OnComplete([self] {
    if (self) self->gameObject()->SetActive(false);
  });
}

// Faded out, or hidden by anyone else: no flash hint is shown.
void FlashHintForm::OnDisable() {
  if (IsTheInstance() && !gameObject()->activeInHierarchy()) LauncherState::Get().SetFlashHint("");
}

void FlashHintForm::OnDestroy() {
  if (IsTheInstance()) LauncherState::Get().SetFlashHint("");
}

void FlashHintForm::ResetAllTextsFont(const std::string& font) { ResetTextsFontBelow(gameObject(), font); }

}  // namespace Framework::Inner
