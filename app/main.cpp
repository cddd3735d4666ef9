// The desktop host of the launcher: `ferry launch --package PATH --data DIR [options]`.
//
// Boots the launcher on a package (an app-package zip or a folder holding "assets/") with a
// writable data folder, draws its screens on the terminal, and exits 0 once the game's first
// object exists; otherwise non-zero with the reason (the exit statuses are listed in kUsage).

#include <unistd.h>

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/window_host.h"
#include "ferry/launch/boot.h"
#include "ferry/platform/log.h"
#include "tools/cli/cli_messages.h"
#include "ferry/ui/terminal_front_end.h"

namespace {

using Framework::Inner::TerminalFrontEnd;
namespace Log = ferry::platform::Log;
using ferry::platform::LogLevel;
using ferry::tools::Leftover;
using ferry::tools::Reworded;

// Printed to stderr when the program is run bare and to stdout for help. The limits and defaults
// quoted here live elsewhere as well: 1280x720 in LaunchCommand, 64 to 16384 in ParseWindowSize
// and its error text, so a change to one needs the others.
const char* const kUsage =
    "usage: ferry launch --package PATH --data DIR [--settings FILE] [--dialog ask|confirm|cancel]\n"
    "                    [--timeout SECONDS] [--language LOCALE] [--quiet | -v] [--log-file FILE]\n"
    "                    [--front-end window|terminal] [--window-size WxH]\n"
    "       ferry --version\n"
    "\n"
    "Options take a value as \"--opt VALUE\" or \"--opt=VALUE\".\n"
    "  --package   app package: a zip with entries under assets/, or a folder holding assets/\n"
    "  --data      the writable data folder (created when missing)\n"
    "  --settings  deployment settings (JSON); default: ferry_settings.json next to the package\n"
    "  --dialog    how dialogs are answered: ask (default) waits for 1 or y, 2 or n, then Enter on\n"
    "              the terminal, and stops at the first dialog when standard input is not one;\n"
    "              confirm presses the first button; cancel presses the second (Quit, mostly),\n"
    "              and on a dialog with one button presses that one\n"
    "  --timeout   give up after this many seconds (default: none)\n"
    "  --language  device locale (default: from LANG); it chooses the launcher's texts only when\n"
    "              the stored preference \"locallanguage\" lies outside 0-3: the first run stores 3\n"
    "              (English), so a new data folder shows English whatever this says\n"
    "  --quiet     only the screens: no log lines on the terminal\n"
    "  -v          debug log lines too\n"
    "  --log-file  also append every log line, debug ones included, to FILE\n"
    "  --front-end window or terminal (default: window when DISPLAY or WAYLAND_DISPLAY is set);\n"
    "              in the window Enter and Escape answer a dialog's confirm and cancel buttons\n"
    "  --window-size  the window's size, WxH, each side 64 to 16384 (default: 1280x720)\n"
    "\n"
    "Exit status:\n"
    "  0    the game has started\n"
    "  1    the player or the SDK quit before the game started (the dialog and button are named)\n"
    "  2    the arguments or the settings cannot work, or a dialog needs a key and standard\n"
    "       input is not a terminal\n"
    "  3    the update could not be installed, or its code was refused, and the player quit\n"
    "  4    no SDK bridge: no Java class path, or the SDK's Java side could not start\n"
    "  124  --timeout passed\n"
    "  130  interrupted (Ctrl-C); 143 terminated (SIGTERM) or the window closed\n";

const char* const kVersion = FERRY_VERSION;

// Everything `ferry launch` was told; filled by ParseCommandLine.
struct LaunchCommand {
  // The option parser writes straight into this struct's strings. timeoutSeconds is set only when
  // --timeout was given, otherwise the default of BootOptions stays.
  Framework::Inner::BootOptions boot;
  TerminalFrontEnd::DialogAnswer dialog = TerminalFrontEnd::DialogAnswer::Ask;
  bool quiet = false;
  bool verbose = false;
  std::string logFile;
  std::string frontEnd;  // empty: window when a display is there
  int windowWidth = 1280, windowHeight = 720;
  // Bound both before and after the word launch, so "ferry --help" and "ferry launch --help" set
  // the same flag.
  bool help = false;
  bool version = false;
};

// The number must fill the whole text: "1.5" gives 1.5 and "1e3" gives 1000, but "10s" stops at
// the s and is refused. "inf" does parse, which is why finiteness is checked separately; zero and
// negative values are refused too.
std::optional<double> Seconds(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty() || !std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

// Gives the filled command, or nothing with the reason in *error, which must not be null. With
// help or version set the command comes back unchecked and its paths may be empty, so the caller
// has to look at those two flags before launching.
std::optional<LaunchCommand> ParseCommandLine(int argc, char** argv, std::string* error) {
  LaunchCommand c;
  auto fail = [&](std::string text) -> std::optional<LaunchCommand> {
    *error = std::move(text);
    return std::nullopt;
  };
  CLI::App app{"ferry"};
  // Removes the library's own help flag. It would clash with the "-h,--help" added below, and it
  // reports help by throwing a ParseError, which the catch below would turn into a failure.
  app.set_help_flag();
  // Unknown arguments are collected instead of thrown, so that Leftover can word the mistake after
  // the parse.
  app.allow_extras();
  app.add_flag("-h,--help", c.help);
  app.add_flag("--version", c.version);
  CLI::App* launch = app.add_subcommand("launch");
  launch->set_help_flag();
  launch->allow_extras();
  launch->add_flag("-h,--help", c.help);
  // Kept as plain text and checked after the parse, so that a bad value gets the messages written
  // below.
  std::string dialog, timeout, windowSize;
  launch->add_option("--package", c.boot.packagePath);
  launch->add_option("--data", c.boot.dataPath);
  launch->add_option("--settings", c.boot.settingsPath);
  launch->add_option("--dialog", dialog);
  launch->add_option("--timeout", timeout);
  launch->add_option("--language", c.boot.locale);
  launch->add_option("--log-file", c.logFile);
  launch->add_option("--front-end", c.frontEnd);
  // The handle is kept for its count(): an empty windowSize alone could not tell an option given
  // with empty text from one not given.
  CLI::Option* windowSizeGiven = launch->add_option("--window-size", windowSize);
  launch->add_flag("-q,--quiet", c.quiet);
  launch->add_flag("-v,--verbose", c.verbose);
  // From here on an empty locale means that --language was absent, which the LANG fallback below
  // relies on. It has to happen before the parse, or it would wipe the player's value.
  c.boot.locale.clear();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return fail(Reworded(e));
  }
  // Comes before the checks for leftovers and required paths, so "ferry launch --help" works
  // without --package and --data.
  if (c.help || c.version) return c;
  // Leftovers are held by the parser that met them: for "ferry launch foo" that is launch, for
  // "ferry foo" the root.
  CLI::App* used = launch->parsed() ? launch : &app;
  if (auto mistake = Leftover(*used, used == &app)) return fail(*mistake);
  if (!launch->parsed()) return fail("no command given: the command is launch");
  if (!dialog.empty()) {
    // "ask" needs no assignment, being the default in LaunchCommand.
    if (dialog == "confirm") c.dialog = TerminalFrontEnd::DialogAnswer::Confirm;
    else if (dialog == "cancel") c.dialog = TerminalFrontEnd::DialogAnswer::Cancel;
    else if (dialog != "ask") return fail("--dialog takes ask, confirm or cancel");
  }
  if (!timeout.empty()) {
    auto seconds = Seconds(timeout);
    if (!seconds) return fail("--timeout needs a number of seconds above 0");
    c.boot.timeoutSeconds = *seconds;
  }
  if (!c.frontEnd.empty() && c.frontEnd != "window" && c.frontEnd != "terminal")
    return fail("--front-end takes window or terminal");
  // ParseWindowSize may write its outputs before it refuses: "1280x10" stores 1280 and 10, then
  // fails on the 10. That does no harm here because the failure discards the whole command.
  if (windowSizeGiven->count() > 0 && !ferry::app::ParseWindowSize(windowSize, &c.windowWidth, &c.windowHeight))
    return fail("--window-size takes WxH, each side 64 to 16384 (1280x720)");
  if (c.quiet && c.verbose) return fail("--quiet and -v exclude each other");
  if (c.boot.packagePath.empty() || c.boot.dataPath.empty()) return fail("--package and --data are required");
  if (c.boot.locale.empty()) {
    // An unset and an empty LANG both lead to "en"; any other value is passed on as it stands.
    const char* lang = std::getenv("LANG");
    c.boot.locale = lang && *lang ? lang : "en";
  }
  return c;
}

// Expects a command that passed every check in ParseCommandLine, and returns the process's exit
// status.
int Launch(const LaunchCommand& c) {
  // Opened before the launcher runs, so that its lines reach the file; a file that cannot be
  // opened ends the run here.
  if (!c.logFile.empty()) {
    std::string why;
    if (!Log::OpenLogFile(c.logFile, &why)) {
      std::fprintf(stderr, "ferry: --log-file: %s\n", why.c_str());
      return Framework::Inner::kExitUnusable;
    }
  }
  if (c.quiet) Log::SetConsoleEnabled(false);
  if (c.verbose) Log::SetConsoleLevel(LogLevel::Debug);
  if (c.frontEnd == "window" || (c.frontEnd.empty() && ferry::app::DisplayPresent())) {
    std::string why;
    // An empty result means the window did not open and the launcher has not run, so going on to
    // the terminal below cannot boot it twice.
    if (auto run = ferry::app::RunInWindow(c.boot, c.dialog, c.windowWidth, c.windowHeight, &why)) {
      Log::Flush();
      if (run->result.ok) {
        std::fprintf(stdout, "ferry: the game has started (%.1f s)\n", run->result.seconds);
        return 0;
      }
      std::fprintf(stderr, "ferry: %s\n", run->result.message.c_str());
      if (!run->lastDialog.empty()) std::fprintf(stderr, "ferry: the last dialog said: %s\n", run->lastDialog.c_str());
      // A run that did not succeed must not exit with 0, which scripts read as "the game has
      // started", so a zero code becomes 1.
      return run->result.exitCode == 0 ? 1 : run->result.exitCode;
    }
    // An explicit "window" is a demand and fails; only the automatic choice falls back to the
    // terminal.
    if (c.frontEnd == "window") {
      std::fprintf(stderr, "ferry: no window: %s\n", why.c_str());
      return Framework::Inner::kExitUnusable;
    }
    std::fprintf(stderr, "ferry: no window (%s); drawing on the terminal\n", why.c_str());
  }
  TerminalFrontEnd frontEnd(c.dialog, stdout, STDIN_FILENO);
  frontEnd.ShareTerminalWithLog();
  // The terminal draws what the launcher's events say.
  Framework::Inner::BootResult result = Framework::Inner::RunLauncher(c.boot, &frontEnd);
  Log::Flush();
  if (result.ok) {
    std::fprintf(stdout, "ferry: the game has started (%.1f s)\n", result.seconds);
    return 0;
  }
  int status = result.exitCode == 0 ? 1 : result.exitCode;
  // The most specific reason wins: the front end's own failure, then the button that ended the
  // run, then the launcher's general message.
  if (!frontEnd.failure().empty()) {
    std::fprintf(stderr, "ferry: %s\n", frontEnd.failure().c_str());
  } else if (const auto& choice = frontEnd.quitChoice()) {
    std::fprintf(stderr, "ferry: stopped before the game started: \"%s\" was chosen on the dialog (exit status %d):\n%s\n",
                 choice->button.c_str(), status, choice->dialog.c_str());
  } else {
    std::fprintf(stderr, "ferry: %s\n", result.message.c_str());
    // The dialog that was open last holds what the player was told: the folder, the file, the cause.
    if (!frontEnd.lastDialog().empty())
      std::fprintf(stderr, "ferry: the last dialog said: %s\n", frontEnd.lastDialog().c_str());
  }
  return status;
}

}  // namespace

// Both exits for a bad command line use the same status as settings that cannot work. Help is
// tested before version, so giving both prints the usage.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return Framework::Inner::kExitUnusable;
  }
  std::string error;
  std::optional<LaunchCommand> command = ParseCommandLine(argc, argv, &error);
  if (!command) {
    std::fprintf(stderr, "ferry: %s\n", error.c_str());
    std::fprintf(stderr, "run 'ferry launch --help' for the options\n");
    return Framework::Inner::kExitUnusable;
  }
  if (command->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command->version) {
    std::printf("ferry %s\n", kVersion);
    return 0;
  }
  return Launch(*command);
}
