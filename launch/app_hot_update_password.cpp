// An asset archive that the configured zip password does not open: a fault of the release, not of
// the network, so it is not downloaded over and over.

#include <string>
#include <vector>

#include "ferry/launch/app_hot_update_download_handler.h"
#include "ferry/platform/log.h"
#include "ferry/ui/launcher_events.h"
#include "ferry/ui/popout_hint_form.h"

namespace Framework::Inner {

using namespace ferry::platform;

bool AppHotUpdateDownloadHandler::StopOnPasswordRefusal(const std::vector<std::string>& refused) {
  std::map<std::string, int32_t> rounds;
  std::vector<std::string> stopping;
  for (const auto& folder : refused) {
    // Once more fetched afresh: a damaged transfer can look like a wrong password.
    const int32_t n = passwordRefusals_[folder] + 1;
    rounds[folder] = n;
    if (n >= 2) stopping.push_back(folder);
  }
  passwordRefusals_ = std::move(rounds);
  if (stopping.empty()) return false;
  std::string cause;
  for (const auto& folder : stopping) {
    if (!cause.empty()) cause += "; ";
    cause += "the archive of " + folder + " cannot be opened with the configured password";
    auto why = folderFailures_.find(folder);
    Log::Error("[GameEntry]: the update stops: the archive of " + folder +
               " cannot be opened with the configured password (zipPassword)" +
               (why != folderFailures_.end() ? ": " + why->second : std::string()));
    // What its unpacking wrote is not the folder's content; the next launch fetches it again.
    TryDeleteOldAsset(folder);
  }
  // The other folders keep what they have: nothing more is downloaded in this run.
  downloadingAssets.clear();
  passwordRefusals_.clear();
  PopoutHintForm::Instance()->ShowLiteral(kDialogUpdateRefused, "更新无法安装，请联系客服。\nThe update cannot be installed: " + cause + ".",
                                          "退出 / Quit", [this] { QuitAfterDownloadFailure(kExitUpdateFailed); });
  return true;
}

}  // namespace Framework::Inner
