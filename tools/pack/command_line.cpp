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

bool ParseInt(const std::string& text, int32_t& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

const char* const kVersion = FERRY_TOOLS_VERSION;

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

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string* error) {
  CommandLine cl;
  PackOptions& o = cl.options;
  auto fail = [&](std::string text) -> std::optional<CommandLine> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };

  CLI::App app{"ferry-pack"};
  app.set_help_flag();
  app.allow_extras();
  app.add_flag("-h,--help", cl.help);
  app.add_flag("--version", cl.version);
  app.add_flag("--quiet", cl.quiet);
  app.add_flag("--force", o.force);
  app.add_flag("--allow-unsigned", o.allowUnsigned);
  std::string content, out, settingsFile, passwordFile, previous, keyFile, packagePath, httpDns, localization;
  std::string gameVer, firstAssetVer, url, urlBackup, urlOversea, urlBackupOversea;
  std::map<std::string, std::string> numbers;
  struct Text {
    const char* name;
    std::string* value;
  };
  for (const Text& t : std::initializer_list<Text>{{"--content", &content},
                                                    {"--out", &out},
                                                    {"--settings", &settingsFile},
                                                    {"--password-file", &passwordFile},
                                                    {"--previous", &previous},
                                                    {"--sign-key", &keyFile},
                                                    {"--package", &packagePath},
                                                    {"--httpdns", &httpDns},
                                                    {"--localization", &localization},
                                                    {"--game-ver", &gameVer},
                                                    {"--first-asset-ver", &firstAssetVer},
                                                    {"--download-url", &url},
                                                    {"--download-url-backup", &urlBackup},
                                                    {"--download-url-oversea", &urlOversea},
                                                    {"--download-url-backup-oversea", &urlBackupOversea}}) {
    app.add_option(t.name, *t.value)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  const char* const kNumbers[] = {"--game-ver-code", "--shop-ver", "--version-accumulate", "--hot-update-version"};
  for (const char* name : kNumbers) {
    app.add_option(name, numbers[name])->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  app.add_option("--asset", o.assets)->allow_extra_args(false);
  app.add_option("--package-asset", o.packageAssets)->allow_extra_args(false);

  CLI::App* verify = app.add_subcommand("verify");
  verify->set_help_flag();
  verify->allow_extras();
  verify->add_flag("-h,--help", cl.help);
  std::string release, verifySettings, verifyPasswordFile, publicKeyFile;
  verify->add_option("release", release);
  verify->add_option("--password-from-settings", verifySettings);
  verify->add_option("--password-file", verifyPasswordFile);
  verify->add_option("--public-key", publicKeyFile);
  verify->add_flag("--fetch", cl.verify.fetch);

  CLI::App* keygen = app.add_subcommand("keygen");
  keygen->set_help_flag();
  keygen->allow_extras();
  keygen->add_flag("-h,--help", cl.help);
  std::string keyDir;
  keygen->add_option("--out", keyDir);

  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    return fail(Reworded(e));
  }
  if (cl.help || cl.version) return cl;
  CLI::App* used = verify->parsed() ? verify : keygen->parsed() ? keygen : &app;
  if (auto mistake = Leftover(*used, used == &app)) return fail(*mistake);

  auto password = [&](const std::string& settings, const std::string& file, const char* settingsOption,
                      std::string* why) -> std::optional<std::string> {
    if (!settings.empty() && !file.empty()) {
      *why = std::string("give either ") + settingsOption + " or --password-file, not both";
      return std::nullopt;
    }
    return !settings.empty() ? ReadPasswordFromSettings(settings, why) : ReadPasswordFile(file, why);
  };
  std::string why;

  if (used == verify) {
    cl.command = CommandLine::Command::kVerify;
    if (release.empty()) return fail("verify needs the release folder");
    cl.verify.releaseDir = release;
    if (!verifySettings.empty() || !verifyPasswordFile.empty()) {
      auto pw = password(verifySettings, verifyPasswordFile, "--password-from-settings", &why);
      if (!pw) return fail(why);
      cl.verify.password = std::move(*pw);
    }
    if (!publicKeyFile.empty()) {
      auto key = ReadTextFile(publicKeyFile, &why);
      if (!key) return fail(why);
      cl.verify.publicKeyPem = std::move(*key);
    }
    return cl;
  }
  if (used == keygen) {
    cl.command = CommandLine::Command::kKeygen;
    if (keyDir.empty()) return fail("keygen needs --out DIR");
    cl.keyDir = keyDir;
    return cl;
  }

  std::optional<int32_t>* targets[] = {&o.gameVerInnerCode, &o.shopVer, &o.versionAccumulate, &o.hotUpdateVersion};
  for (size_t i = 0; i < std::size(kNumbers); ++i) {
    if (app.count(kNumbers[i]) == 0) continue;
    int32_t n = 0;
    if (!ParseInt(numbers[kNumbers[i]], n)) return fail(std::string(kNumbers[i]) + " needs a whole number");
    *targets[i] = n;
  }
  auto given = [&](const char* name, const std::string& value) -> std::optional<std::string> {
    return app.count(name) ? std::optional<std::string>(value) : std::nullopt;
  };
  o.contentDir = content;
  o.outputDir = out;
  if (!previous.empty()) o.previousConfig = fs::path(previous);
  o.downloadUrl = given("--download-url", url);
  o.downloadUrlBackup = given("--download-url-backup", urlBackup);
  o.downloadUrlOversea = given("--download-url-oversea", urlOversea);
  o.downloadUrlBackupOversea = given("--download-url-backup-oversea", urlBackupOversea);
  o.gameVer = given("--game-ver", gameVer);
  if (app.count("--first-asset-ver")) o.firstAssetVer = firstAssetVer;
  o.packagePath = packagePath;
  o.httpDnsConfig = httpDns;
  o.localizationDir = localization;

  if (o.contentDir.empty()) return fail("--content is required");
  if (o.outputDir.empty()) return fail("--out is required");
  if (settingsFile.empty() && passwordFile.empty()) {
    return fail("the zip password is needed: give --settings or --password-file");
  }
  auto pw = password(settingsFile, passwordFile, "--settings", &why);
  if (!pw) return fail(why);
  o.password = std::move(*pw);
  if (o.firstAssetVer.empty()) return fail("--first-asset-ver needs a non-empty version");
  if (!keyFile.empty()) {
    auto key = ReadTextFile(keyFile, &why);
    if (!key) return fail(why);
    o.signKeyPem = std::move(*key);
  }
  return cl;
}

}  // namespace ferry::tools
