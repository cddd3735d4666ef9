#include "ui/terminal_front_end.h"

#include <poll.h>
#include <unistd.h>

#include "platform/ui/button.h"
#include "platform/ui/text.h"
#include "ui/flash_hint_form.h"
#include "ui/hot_update_form.h"
#include "ui/popout_hint_form.h"

namespace Framework::Inner {

using namespace ferry::platform;

TerminalFrontEnd::TerminalFrontEnd(DialogAnswer answer, std::FILE* out, int inputFd)
    : answer_(answer), out_(out), inputFd_(inputFd), tty_(isatty(fileno(out)) != 0) {}

void TerminalFrontEnd::Reset() {
  progressDrawn_ = dialogOpen_ = false;
  hint_.clear();
  loading_.clear();
  puid_.clear();
  flash_.clear();
  percent_ = -1;
}

void TerminalFrontEnd::Print(const std::string& line) {
  if (progressDrawn_ && tty_) std::fputs("\r\033[K", out_);
  progressDrawn_ = false;
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

void TerminalFrontEnd::DrawProgress(float fill, const std::string& loading) {
  int percent = static_cast<int>(fill * 100 + 0.5f);
  bool textChanged = loading != loading_;
  if (percent == percent_ && !textChanged) return;
  percent_ = percent;
  loading_ = loading;
  if (!tty_) {
    if (textChanged && !loading.empty()) Print("[" + std::to_string(percent) + "%] " + loading);
    return;
  }
  constexpr int kWidth = 30;
  int filled = percent * kWidth / 100;
  std::string bar = "\r\033[K[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " +
                    std::to_string(percent) + "% " + loading;
  std::fputs(bar.c_str(), out_);
  std::fflush(out_);
  progressDrawn_ = true;
}

std::optional<char> TerminalFrontEnd::PollKey() {
  if (inputFd_ < 0) return std::nullopt;
  pollfd p{inputFd_, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return std::nullopt;
  char c = 0;
  if (read(inputFd_, &c, 1) != 1) {
    inputFd_ = -1;  // input closed: nobody will answer
    return std::nullopt;
  }
  return c;
}

void TerminalFrontEnd::HandleDialog() {
  auto* dialog = Engine::Get().FindObjectOfType<PopoutHintForm>(true);
  bool open = dialog && dialog->gameObject()->activeSelf();
  if (!open) {
    dialogOpen_ = false;
    return;
  }
  GameObject* root = dialog->gameObject();
  GameObject* cancel = root->Find("Bottom/BtnRoot/CancelBtn");
  bool hasCancel = cancel && cancel->activeSelf();
  if (!dialogOpen_) {
    dialogOpen_ = true;
    lastDialog_ = dialog->contentText ? dialog->contentText->text : "";
    std::string prompt = "== " + lastDialog_ + " ==  [1] " + (dialog->confirmBtnText ? dialog->confirmBtnText->text : "");
    if (hasCancel) prompt += "  [2] " + (dialog->cancelBtnText ? dialog->cancelBtnText->text : "");
    Print(prompt);
  }
  std::optional<char> key;
  if (answer_ == DialogAnswer::Confirm) key = '1';
  else if (answer_ == DialogAnswer::Cancel) key = hasCancel ? '2' : '1';
  else key = PollKey();
  if (!key) return;
  const char* path = nullptr;
  if (*key == '1' || *key == 'y') path = "Bottom/BtnRoot/ConfirmBtn";
  else if ((*key == '2' || *key == 'n') && hasCancel) path = "Bottom/BtnRoot/CancelBtn";
  if (!path) return;
  Print(std::string("-> ") + (*key == '1' || *key == 'y' ? "confirm" : "cancel"));
  dialogOpen_ = false;
  if (GameObject* b = root->Find(path))
    if (auto* button = b->GetComponent<Button>()) button->Click();
}

void TerminalFrontEnd::Tick(double) {
  Engine& e = Engine::Get();
  if (auto* form = e.FindObjectOfType<HotUpdateForm>(true)) {
    if (form->puidText && form->puidText->text != puid_) {
      puid_ = form->puidText->text;
      if (!puid_.empty()) Print("player: " + puid_);
    }
    if (form->hintText && form->hintText->text != hint_) {
      hint_ = form->hintText->text;
      if (!hint_.empty()) Print(hint_);
    }
    float fill = form->progressBarImg ? form->progressBarImg->fillAmount() : 0;
    DrawProgress(fill, form->loadingText ? form->loadingText->text : "");
  }
  if (auto* flash = e.FindObjectOfType<FlashHintForm>(true)) {
    bool shown = flash->gameObject()->activeSelf();
    std::string text = shown && flash->hintText ? flash->hintText->text : "";
    if (text != flash_) {
      flash_ = text;
      if (!text.empty()) Print("(" + text + ")");
    }
  }
  HandleDialog();
}

}  // namespace Framework::Inner
