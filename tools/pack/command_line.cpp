/*
 * Turns the packing tool's argument list into a CommandLine, in two stages. CLI11 first parses the
 * words, leaving most option values as plain text in a Given; then the Finish function of the
 * chosen command checks that text, reads the password and key files it names, and fills that
 * command's options. ParseCommandLine drives both stages and reports a mistake as one line of
 * text. CLI11 keeps references into the CommandLine and the Given, so both are created before the
 * options are declared and must stay in place until the parse ends.
 */
#include "tools/pack/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>

#include "tools/cli/cli_messages.h"

namespace ferry::tools {
namespace {

namespace fs = std::filesystem;

// Strict decimal parse: from_chars skips no spaces and takes no plus sign, and ptr must have
// reached the end. So "12" and "-5" pass, "12x" fails because ptr stops at the x, and "2147483648"
// fails with an out-of-range code.
bool ParseInt(const std::string& text, int32_t& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

// The extern declarations in the header give this constant and kUsage external linkage; a const at
// namespace scope would otherwise be private to this file.
const char* const kVersion = FERRY_TOOLS_VERSION;

// This text is kept by hand, because CLI11's own help is switched off below. An option added to
// one of the Declare functions shows up in --help once it is written here too.
const char* const kUsage =
    "usage: ferry-pack --content DIR --out DIR (--settings FILE | --password-file FILE) [options]\n"
    "       ferry-pack verify RELEASE [--password-from-settings FILE | --password-file FILE]\n"
    "                                 [--public-key FILE] [--fetch]\n"
    "       ferry-pack keygen --out DIR\n"
    "\n"
    "Packs one password-protected zip per asset folder of DIR and writes the server copy of\n"
    "HotUpdateConfig.json next to them (the release folder that ferry-devserver serves).\n"
    "Options take a value as \"--opt VALUE\" or \"--opt=VALUE\".\n"
    "\n"
    "  --content DIR              content folder: one subfolder per asset folder\n"
    "  --out DIR                  release folder to write (created when missing); a folder that\n"
    "                             holds files is refused unless --previous lies in it or --force\n"
    "  --asset NAME               pack only this asset folder (repeatable; default: all); with\n"
    "                             --previous, the folders not named are carried over unchanged\n"
    "  --settings FILE            deployment settings; the zip password is its \"zipPassword\"\n"
    "  --password-file FILE       the zip password on the first line of FILE\n"
    "  --previous FILE            a previous release's HotUpdateConfig.json: versions, addresses\n"
    "                             and digests; only changed folders get a new AssetVer\n"
    "  --force                    write into a folder that holds files; an archive name that is\n"
    "                             taken still never gets new bytes (the next free version is used)\n"
    "  --download-url T           address template of the main server; {0} stands for the\n"
    "                             archive's name and is required\n"
    "  --download-url-backup T    same for the backup server (default: the main one)\n"
    "  --download-url-oversea T, --download-url-backup-oversea T   carried along\n"
    "  --game-ver TEXT, --game-ver-code N, --shop-ver N, --version-accumulate N,\n"
    "  --hot-update-version N     versions (default: the previous release's; the last two count\n"
    "                             up by one when any folder changed)\n"
    "  --first-asset-ver V        AssetVer of a folder new in this release (default 1)\n"
    "  --sign-key FILE            Ed25519 private key (PEM): sign every HotUpdateDlls code file;\n"
    "                             required when the previous release's code is signed\n"
    "  --allow-unsigned           pack HotUpdateDlls unsigned although the previous release\n"
    "                             signed it (launchers that check signatures refuse it)\n"
    "  --package FILE             also write an app-package-like zip (entries under assets/)\n"
    "  --package-asset NAME       asset folder shipped unzipped in the package (repeatable)\n"
    "  --httpdns FILE             HttpDNSConfig.json for the package: a JSON object with\n"
    "                             \"httpDNSEnable\" (true/false), \"QuerySchem\" (the DNS-over-HTTPS\n"
    "                             address the host name is appended to, \"https://.../resolve?name=\")\n"
    "                             and the modes \"httpDNSType_FileDownload\", \"httpDNSType_GetBundle\",\n"
    "                             \"httpDNSType_GetToken\", \"httpDNSType_ClientSocket\"\n"
    "                             (0 never, 1 after the normal route failed, 2 first)\n"
    "  --localization DIR         folder of EN.json, CN.json, TC.json for the package\n"
    "  --quiet                    print only errors\n"
    "  --version                  the tool's version\n"
    "  --help                     this text\n"
    "\n"
    "verify checks a release folder before it is served: every listed archive is there with its\n"
    "size; with the password, every file inside has its listed size and MD5; with --public-key\n"
    "(PEM), every HotUpdateDlls code file has a valid signature; with --fetch, every archive\n"
    "answers a HEAD with its size at the addresses the launcher forms from DownloadUrl and\n"
    "DownloadUrl_Backup (the name percent-encoded). Each problem is named; the exit status is 1\n"
    "when there is any.\n"
    "keygen writes code-signing-private.pem (for --sign-key) and code-signing-public.pem (its\n"
    "text is the settings' \"codeSigningPublicKey\") into DIR.\n"
    "\n"
    "Exit status: 0 done, 1 failed (nothing half-published is left in use), 2 usage mistake,\n"
    "130 interrupted.\n";

namespace {

// What the command line gave, before it is checked.
struct Given {
  // Text of the packing options. Empty usually means not given; where the difference matters,
  // FinishPack asks CLI11 for the count instead.
  std::string content, out, settingsFile, passwordFile, previous, keyFile, packagePath, httpDns, localization;
  std::string gameVer, firstAssetVer, url, urlBackup, urlOversea, urlBackupOversea;
  // Keyed by option name. CLI11 holds references to the mapped strings, which stay valid because
  // std::map does not move its elements on insertion.
  std::map<std::string, std::string> numbers;
  std::string release, verifySettings, verifyPasswordFile, publicKeyFile;
  // Separate from out although both options are spelled --out: this one belongs to keygen, the
  // other to packing.
  std::string keyDir;
};

// The order must match the targets array in FinishPack, which pairs the two by index.
const char* const kNumbers[] = {"--game-ver-code", "--shop-ver", "--version-accumulate", "--hot-update-version"};

// Binds the packing options, which live on the top-level app because packing has no command word.
// Flags write straight into cl, while single values land in g first, to be checked after the
// parse.
void DeclarePackOptions(CLI::App& app, CommandLine& cl, Given& g) {
  PackOptions& o = cl.options;
  // Removes CLI11's built-in help, which ends the parse by throwing. The plain flag below records
  // the wish instead, and main prints kUsage.
  app.set_help_flag();
  // Unknown words are kept instead of failing the parse, so that Leftover can word the complaint.
  app.allow_extras();
  app.add_flag("-h,--help", cl.help);
  app.add_flag("--version", cl.version);
  app.add_flag("--quiet", cl.quiet);
  app.add_flag("--force", o.force);
  app.add_flag("--allow-unsigned", o.allowUnsigned);
  struct Text {
    const char* name;
    std::string* value;
  };
  for (const Text& t : std::initializer_list<Text>{{"--content", &g.content},
                                                    {"--out", &g.out},
                                                    {"--settings", &g.settingsFile},
                                                    {"--password-file", &g.passwordFile},
                                                    {"--previous", &g.previous},
                                                    {"--sign-key", &g.keyFile},
                                                    {"--package", &g.packagePath},
                                                    {"--httpdns", &g.httpDns},
                                                    {"--localization", &g.localization},
                                                    {"--game-ver", &g.gameVer},
                                                    {"--first-asset-ver", &g.firstAssetVer},
                                                    {"--download-url", &g.url},
                                                    {"--download-url-backup", &g.urlBackup},
                                                    {"--download-url-oversea", &g.urlOversea},
                                                    {"--download-url-backup-oversea", &g.urlBackupOversea}}) {
    // A repeated option is not an error: "--out a --out b" gives b. By default CLI11 would refuse
    // the repetition.
    app.add_option(t.name, *t.value)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  for (const char* name : kNumbers) {
    // Indexing creates the entry here, so the lookup under the same name in FinishPack finds it.
    app.add_option(name, g.numbers[name])->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  // One value per use: "--asset a --asset b" collects both, but in "--asset a b" the b is not
  // taken. Without this, a vector option would swallow the free words after it.
  app.add_option("--asset", o.assets)->allow_extra_args(false);
  app.add_option("--package-asset", o.packageAssets)->allow_extra_args(false);
}

// Verify fills its own Given fields, so its --password-file and the packing option of that name
// stay apart. No TakeLast policy is set here, so repeating one of its valued options fails the
// parse.
CLI::App* DeclareVerify(CLI::App& app, CommandLine& cl, Given& g) {
  CLI::App* verify = app.add_subcommand("verify");
  verify->set_help_flag();
  verify->allow_extras();
  verify->add_flag("-h,--help", cl.help);
  // A name without dashes makes this a positional argument: the free word after "verify".
  verify->add_option("release", g.release);
  verify->add_option("--password-from-settings", g.verifySettings);
  verify->add_option("--password-file", g.verifyPasswordFile);
  verify->add_option("--public-key", g.publicKeyFile);
  verify->add_flag("--fetch", cl.verify.fetch);
  return verify;
}

CLI::App* DeclareKeygen(CLI::App& app, CommandLine& cl, Given& g) {
  CLI::App* keygen = app.add_subcommand("keygen");
  keygen->set_help_flag();
  keygen->allow_extras();
  keygen->add_flag("-h,--help", cl.help);
  keygen->add_option("--out", g.keyDir);
  return keygen;
}

// Reads the password from whichever source is named. Callers make sure that there is one, since
// with both empty this would try to read a file with an empty name. settingsOption serves the
// message, because the two commands spell that option differently.
std::optional<std::string> Password(const std::string& settings, const std::string& file, const char* settingsOption,
                                    std::string* why) {
  if (!settings.empty() && !file.empty()) {
    *why = std::string("give either ") + settingsOption + " or --password-file, not both";
    return std::nullopt;
  }
  return !settings.empty() ? ReadPasswordFromSettings(settings, why) : ReadPasswordFile(file, why);
}

// The password and the public key are optional here; without one, its field in cl.verify keeps its
// default. A file that is named but cannot be read fails the command line, with the reason left in
// why.
bool FinishVerify(CommandLine& cl, const Given& g, std::string* why) {
  cl.command = CommandLine::Command::kVerify;
  if (g.release.empty()) {
    *why = "verify needs the release folder";
    return false;
  }
  cl.verify.releaseDir = g.release;
  if (!g.verifySettings.empty() || !g.verifyPasswordFile.empty()) {
    auto pw = Password(g.verifySettings, g.verifyPasswordFile, "--password-from-settings", why);
    if (!pw) return false;
    cl.verify.password = std::move(*pw);
  }
  if (!g.publicKeyFile.empty()) {
    auto key = ReadTextFile(g.publicKeyFile, why);
    if (!key) return false;
    cl.verify.publicKeyPem = std::move(*key);
  }
  return true;
}

bool FinishKeygen(CommandLine& cl, const Given& g, std::string* why) {
  cl.command = CommandLine::Command::kKeygen;
  if (g.keyDir.empty()) {
    *why = "keygen needs --out DIR";
    return false;
  }
  cl.keyDir = g.keyDir;
  return true;
}

// Moves the packing text into PackOptions. It needs app besides g, because the option counts tell
// an option that was not given from one given as empty text.
bool FinishPack(const CLI::App& app, CommandLine& cl, Given& g, std::string* why) {
  PackOptions& o = cl.options;
  std::optional<int32_t>* targets[] = {&o.gameVerInnerCode, &o.shopVer, &o.versionAccumulate, &o.hotUpdateVersion};
  for (size_t i = 0; i < std::size(kNumbers); ++i) {
    // An absent number leaves its optional empty, and AssembleConfiguration then falls back to the
    // previous release's value.
    if (app.count(kNumbers[i]) == 0) continue;
    int32_t n = 0;
    if (!ParseInt(g.numbers[kNumbers[i]], n)) {
      *why = std::string(kNumbers[i]) + " needs a whole number";
      return false;
    }
    *targets[i] = n;
  }
  // An option given with empty text yields an optional that holds "", which later replaces the
  // previous release's value; an absent option yields nullopt, which lets that value through.
  auto given = [&](const char* name, const std::string& value) -> std::optional<std::string> {
    return app.count(name) ? std::optional<std::string>(value) : std::nullopt;
  };
  o.contentDir = g.content;
  o.outputDir = g.out;
  if (!g.previous.empty()) o.previousConfig = fs::path(g.previous);
  o.downloadUrl = given("--download-url", g.url);
  o.downloadUrlBackup = given("--download-url-backup", g.urlBackup);
  o.downloadUrlOversea = given("--download-url-oversea", g.urlOversea);
  o.downloadUrlBackupOversea = given("--download-url-backup-oversea", g.urlBackupOversea);
  o.gameVer = given("--game-ver", g.gameVer);
  // Otherwise the default in PackOptions stands. An explicitly empty version is refused further
  // down.
  if (app.count("--first-asset-ver")) o.firstAssetVer = g.firstAssetVer;
  o.packagePath = g.packagePath;
  o.httpDnsConfig = g.httpDns;
  o.localizationDir = g.localization;

  auto refuse = [why](const char* text) {
    *why = text;
    return false;
  };
  if (o.contentDir.empty()) return refuse("--content is required");
  if (o.outputDir.empty()) return refuse("--out is required");
  // Has to come before Password, which counts on one source being named.
  if (g.settingsFile.empty() && g.passwordFile.empty()) {
    return refuse("the zip password is needed: give --settings or --password-file");
  }
  auto pw = Password(g.settingsFile, g.passwordFile, "--settings", why);
  if (!pw) return false;
  o.password = std::move(*pw);
  if (o.firstAssetVer.empty()) return refuse("--first-asset-ver needs a non-empty version");
  // The key is just loaded here; whether it can sign is tried out by Validate in pack.cpp.
  if (!g.keyFile.empty()) {
    auto key = ReadTextFile(g.keyFile, why);
    if (!key) return false;
    o.signKeyPem = std::move(*key);
  }
  return true;
}

}  // namespace

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string* error) {
  CommandLine cl;
  Given g;
  CLI::App app{"ferry-pack"};
  DeclarePackOptions(app, cl, g);
  CLI::App* verify = DeclareVerify(app, cl, g);
  CLI::App* keygen = DeclareKeygen(app, cl, g);

  auto fail = [&](std::string text) -> std::optional<CommandLine> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    return fail(Reworded(e));
  }
  // Help and version win over missing or unknown options, so "--help" works without --content. The
  // command is still kPack and its options are unfinished at this point, so a caller has to look
  // at these two flags before acting on the command.
  if (cl.help || cl.version) return cl;
  CLI::App* used = verify->parsed() ? verify : keygen->parsed() ? keygen : &app;
  // Words that CLI11 could not place are judged for the command in use; the second argument says
  // whether that is the top level.
  if (auto mistake = Leftover(*used, used == &app)) return fail(*mistake);
  std::string why;
  bool ok = used == verify   ? FinishVerify(cl, g, &why)
            : used == keygen ? FinishKeygen(cl, g, &why)
                             : FinishPack(app, cl, g, &why);
  if (!ok) return fail(std::move(why));
  return cl;
}

}  // namespace ferry::tools
