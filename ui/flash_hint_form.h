#pragma once
// A short message that fades out by itself over 1.5 s.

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
};

}  // namespace Framework::Inner
