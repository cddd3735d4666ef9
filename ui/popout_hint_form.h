#pragma once
// The launcher's modal dialog (message, confirm, optional cancel) and its localisation table.
// Every text the launcher shows is looked up here by key; before a localisation file is loaded
// lookups give the empty text and the dialog shows the texts it is given as they are.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "ferry/platform/format.h"
#include "ferry/platform/singleton.h"
#include "ferry/platform/ui/text.h"
#include "ferry/ui/hot_localization_data.h"

namespace Framework::Inner {

class PopoutHintForm : public Singleton<PopoutHintForm> {
 public:
  using Action = std::function<void()>;
  using FormatValues = std::optional<std::span<const ferry::platform::FormatArg>>;

  void InitLocalizaton(const HotLocalizationData& localizationData);
  // Absent values: the stored text as it is; present (even empty): formatted with them.
  std::string GetLocalizationString(const std::string& key, FormatValues objs = std::nullopt) const;
  void Show(const std::string& content, const std::string& confirmBtnContent, const std::string& cancelBtnContent,
            Action confirmAction, Action cancelAction, bool isShowCancel, FormatValues objs = std::nullopt);
  // Show, with a line of plain text under the message: what failed and why, in the words of the
  // step that failed (folder names and causes have no keys).
  void ShowWithDetail(const std::string& content, const std::string& detail, const std::string& confirmBtnContent,
                      const std::string& cancelBtnContent, Action confirmAction, Action cancelAction, bool isShowCancel);
  // A dialog with one button whose texts are shown as given, localisation or not: for the
  // failures that stop the launch, which may come before any localisation is loaded.
  void ShowLiteral(const std::string& content, const std::string& confirmBtnContent, Action confirmAction);
  void ResetAllTextsFont(const std::string& font);

  void OnClickConfirmBtn();
  void OnClickCancelBtn();

  bool isInit() const { return isInit_; }
  float currentFontSize() const { return currentFontSize_; }
  const std::unordered_map<std::string, std::string>& allColorPaletteItems() const { return allColorPaletteItems_; }

  ferry::platform::Text* contentText = nullptr;
  ferry::platform::Text* confirmBtnText = nullptr;
  ferry::platform::Text* cancelBtnText = nullptr;
  ferry::platform::GameObject* cancelBtnObj = nullptr;

 protected:
  void Awake() override;

 private:
  Action confirmAction_;
  Action cancelAction_;
  std::unordered_map<std::string, std::string> allLocalizationPairs_;
  std::unordered_map<std::string, std::string> allColorPaletteItems_;
  std::string currentFont_;
  float currentFontSize_ = 0;
  bool isInit_ = false;
};

// Sets the font of every active text below root (shared by the launcher forms).
void ResetTextsFontBelow(ferry::platform::GameObject* root, const std::string& font);

}  // namespace Framework::Inner
