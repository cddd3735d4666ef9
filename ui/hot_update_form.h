#pragma once
// The progress screen of the hot update: progress bar with its percentage and, once the bar
// moves at a steady rate, the time left; download line, step hint, a rolling phrase every 4.5 s,
// the player's user id with a copy button, the customer-service button with its unread badge,
// and the installed game version in a corner. It survives into the game's scenes, whose code
// may keep using it. The player's id, the hint with its key, the download line and the bar's fill
// are the launcher state's (launcher_state.h): the setters write it and draw those labels from it.

#include <array>
#include <optional>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "ferry/platform/singleton.h"
#include "ferry/platform/ui/image.h"
#include "ferry/platform/ui/text.h"

namespace Framework::Inner {

class HotUpdateForm : public Singleton<HotUpdateForm> {
 public:
  HotUpdateForm();

  void SetHint(const std::string& content, bool isLocalization);
  void SetLoadingHint(const std::string& content);
  // While a failed request waits before its next attempt, the hint line counts down the whole
  // seconds left; 0 puts back the hint that was there before.
  void SetRetryWait(int64_t secondsLeft);
  // Also the percentage ("42%") and the time left ("≈ 1:05"), which shows once the bar has moved
  // at a steady rate for a few seconds of the frame clock and goes when the bar starts again
  // from lower down (the next folder) or is full.
  void SetProgress(float rate);
  // "v" + version in the corner; empty hides it.
  void SetGameVersion(const std::string& version);
  void SetPuid(const std::string& puid);
  void SetFunnyWordsStatus(bool active);
  void UpdateBtnTxt();
  void ResetAllTextsFont(const std::string& font);

  void OnClickCopyBtn();
  void OnClickCustomServiceBtn();
  // The next rolling phrase's key: uniformly among the pool, never the one shown last.
  std::string RandomFunnyWords();
  const std::optional<std::string>& lastFunnyWordsKey() const { return lastKey_; }

  ferry::platform::Image* progressBarImg = nullptr;
  ferry::platform::Text* loadingText = nullptr;
  ferry::platform::Text* hintText = nullptr;
  ferry::platform::Text* puidText = nullptr;
  ferry::platform::Text* funnyWords = nullptr;
  std::vector<std::string> funnyWordsPool;
  ferry::platform::GameObject* FunnyWordsGo = nullptr;

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  ferry::platform::FrameTask RollingFunnyWords();
  void WireCustomerService();
  void UpdateRemaining(float rate);

  struct Sample {
    double time;
    float rate;
  };

  ferry::platform::Text* customServiceText_ = nullptr;
  ferry::platform::GameObject* customServiceReddot_ = nullptr;
  ferry::platform::Text* percentText_ = nullptr;
  ferry::platform::Text* remainingText_ = nullptr;
  ferry::platform::Text* versionText_ = nullptr;
  std::vector<Sample> samples_;
  double remainingShownAt_ = -1;
  std::optional<std::string> lastKey_;
  // The hint that a retry count-down covers: its key, or its text when it had none.
  std::optional<std::pair<std::string, std::string>> hintBeforeWait_;
  std::mt19937 rng_{std::random_device{}()};
};

}  // namespace Framework::Inner
