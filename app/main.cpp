// The desktop host of the launcher.
//
//   ferry launch --package PATH --data DIR [--settings FILE] [--dialog ask|confirm|cancel]
//                [--timeout SECONDS] [--language en|zh-CN|zh-TW|...]
//                [--front-end window|terminal] [--window-size WxH]
//
// Boots the launcher on a package (an app-package zip or a folder holding "assets/") with a
// writable data folder, draws its screens on the terminal, and exits 0 once the game's first
// object exists; otherwise non-zero with the reason and the last dialog's text (3: the update
// could not be installed and the player quit, 124: the time-out passed).

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/window_host.h"
#include "launch/boot.h"
#include "platform/log.h"
#include "ui/terminal_front_end.h"

namespace {

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: ferry launch --package PATH --data DIR [--settings FILE]\n"
               "                    [--dialog ask|confirm|cancel] [--timeout SECONDS] [--language LOCALE]\n"
               "  --package   app package: a zip with entries under assets/, or a folder holding assets/\n"
               "  --data      the writable data folder (created when missing)\n"
               "  --settings  deployment settings (JSON); default: ferry_settings.json next to the package\n"
               "  --dialog    answer every dialog unattended (default: ask on the terminal)\n"
               "  --timeout   give up after this many seconds (default: none)\n"
               "  --language  device locale, for the launcher's texts (default: from LANG)\n"
               "  --front-end window or terminal (default: window when DISPLAY or WAYLAND_DISPLAY is set)\n"
               "  --window-size  the window's size, WxH (default: 1280x720)\n");
}

}  // namespace

int main(int argc, char** argv) {
  using Framework::Inner::BootOptions;
  using Framework::Inner::TerminalFrontEnd;
  if (argc < 2 || std::strcmp(argv[1], "launch") != 0) {
    Usage(argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) ? stdout : stderr);
    return argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) ? 0 : 2;
  }
  BootOptions options;
  TerminalFrontEnd::DialogAnswer answer = TerminalFrontEnd::DialogAnswer::Ask;
  std::string frontEndName;
  int windowWidth = 1280, windowHeight = 720;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char* name) -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "ferry: %s needs a value\n", name);
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--package") options.packagePath = value("--package");
    else if (arg == "--data") options.dataPath = value("--data");
    else if (arg == "--settings") options.settingsPath = value("--settings");
    else if (arg == "--timeout") options.timeoutSeconds = std::atof(value("--timeout").c_str());
    else if (arg == "--language") options.locale = value("--language");
    else if (arg == "--dialog") {
      std::string a = value("--dialog");
      if (a == "confirm") answer = TerminalFrontEnd::DialogAnswer::Confirm;
      else if (a == "cancel") answer = TerminalFrontEnd::DialogAnswer::Cancel;
      else if (a == "ask") answer = TerminalFrontEnd::DialogAnswer::Ask;
      else {
        std::fprintf(stderr, "ferry: --dialog takes ask, confirm or cancel\n");
        return 2;
      }
    } else if (arg == "--front-end") {
      frontEndName = value("--front-end");
      if (frontEndName != "window" && frontEndName != "terminal") {
        std::fprintf(stderr, "ferry: --front-end takes window or terminal\n");
        return 2;
      }
    } else if (arg == "--window-size") {
      if (!ferry::app::ParseWindowSize(value("--window-size"), &windowWidth, &windowHeight)) {
        std::fprintf(stderr, "ferry: --window-size takes WxH, each side 64 to 16384 (1280x720)\n");
        return 2;
      }
    } else if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "ferry: unknown option %s\n", arg.c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (options.packagePath.empty() || options.dataPath.empty()) {
    std::fprintf(stderr, "ferry: --package and --data are required\n");
    Usage(stderr);
    return 2;
  }
  if (options.locale.empty()) {
    const char* lang = std::getenv("LANG");
    options.locale = lang ? lang : "en";
  }
  auto finish = [](const Framework::Inner::BootResult& result, const std::string& lastDialog) {
    if (result.ok) {
      std::fprintf(stdout, "ferry: the game has started (%.1f s)\n", result.seconds);
      return 0;
    }
    std::fprintf(stderr, "ferry: %s\n", result.message.c_str());
    // The dialog that ended the run holds what the player was told: the folder, the file, the cause.
    if (!lastDialog.empty()) std::fprintf(stderr, "ferry: the last dialog said: %s\n", lastDialog.c_str());
    return result.exitCode == 0 ? 1 : result.exitCode;
  };
  if (frontEndName == "window" || (frontEndName.empty() && ferry::app::DisplayPresent())) {
    std::string why;
    if (auto run = ferry::app::RunInWindow(options, answer, windowWidth, windowHeight, &why))
      return finish(run->result, run->lastDialog);
    if (frontEndName == "window") {
      std::fprintf(stderr, "ferry: no window: %s\n", why.c_str());
      return 2;
    }
    std::fprintf(stderr, "ferry: no window (%s); drawing on the terminal\n", why.c_str());
  }
  TerminalFrontEnd frontEnd(answer, stdout, STDIN_FILENO);
  options.frontEnd = &frontEnd;
  return finish(Framework::Inner::RunLauncher(options), frontEnd.lastDialog());
}
