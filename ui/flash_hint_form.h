#pragma once
// A short message that fades out by itself over 1.5 s.

#include <string>

#include "platform/singleton.h"
#include "platform/tween.h"
#include "platform/ui/canvas_group.h"
#include "platform/ui/text.h"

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
