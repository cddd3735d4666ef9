#pragma once
// The launcher's modal dialog (message, confirm, optional cancel) and its localisation table.
// Every text the launcher shows is looked up here by key; before a localisation file is loaded
// lookups give the empty text and the dialog shows the texts it is given as they are. The dialog
// open now, with its key and what its buttons do, is the launcher state's (launcher_state.h);
// the labels are drawn from it.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "ferry/platform/format.h"
#include "ferry/platform/singleton.h"
#include "ferry/platform/ui/text.h"
#include "ferry/ui/hot_localization_data.h"
#include "ferry/ui/launcher_events.h"

namespace Framework::Inner {

class PopoutHintForm : public Singleton<PopoutHintForm> {
 public:
  using Action = std::function<void()>;
  using FormatValues = std::optional<std::span<const ferry::platform::FormatArg>>;

  void InitLocalizaton(const HotLocalizationData& localizationData);
  // Absent values: the stored text as it is; present (even empty): formatted with them.
  std::string GetLocalizationString(const std::string& key, FormatValues objs = std::nullopt) const;
  // The dialog's key is content: the localisation key of its message.
  void Show(const std::string& content, const std::string& confirmBtnContent, const std::string& cancelBtnContent,
            Action confirmAction, Action cancelAction, bool isShowCancel, FormatValues objs = std::nullopt);
  // Show, for a message that is no localisation key: key names the dialog (launcher_events.h).
  void ShowAs(const std::string& key, const std::string& content, const std::string& confirmBtnContent,
              const std::string& cancelBtnContent, Action confirmAction, Action cancelAction,
              bool isShowCancel);
  // Show, with a line of plain text under the message: what failed and why, in the words of the
  // step that failed (folder names and causes have no keys).
  void ShowWithDetail(const std::string& content, const std::string& detail, const std::string& confirmBtnContent,
                      const std::string& cancelBtnContent, Action confirmAction, Action cancelAction, bool isShowCancel);
  // A dialog with one button whose texts are shown as given, localisation or not: for the
  // failures that stop the launch, which may come before any localisation is loaded.
  void ShowLiteral(const std::string& key, const std::string& content, const std::string& confirmBtnContent,
                   Action confirmAction);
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
  void OnDisable() override;
  void OnDestroy() override;

 private:
  struct Texts {
    std::string message, confirm;
    std::optional<std::string> cancel;  // absent: no cancel button
  };
  Texts Localised(const std::string& content, const std::string& confirmBtnContent,
                  const std::string& cancelBtnContent, bool isShowCancel, FormatValues objs) const;
  void Open(const std::string& key, Texts texts, Action confirmAction, Action cancelAction);
  void DrawDialog();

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
