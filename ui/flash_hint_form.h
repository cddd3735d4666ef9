#pragma once
// A short message that fades out by itself over 1.5 s. The message shown is the launcher state's
// flash hint (launcher_state.h) until it has faded.

#include <string>

#include "ferry/platform/singleton.h"
#include "ferry/platform/ui/canvas_group.h"
#include "ferry/platform/ui/text.h"
#include "ferry/platform/ui/tweens.h"

namespace Framework::Inner {

class FlashHintForm : public Singleton<FlashHintForm> {
 public:
  void ShowHint(const std::string& content);
  void ResetAllTextsFont(const std::string& font);

  ferry::platform::CanvasGroup* _canvasGroup = nullptr;
  ferry::platform::Text* hintText = nullptr;

 protected:
  void Awake() override;
  void OnDisable() override;
  void OnDestroy() override;
};

}  // namespace Framework::Inner
