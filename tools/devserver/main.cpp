// ferry-devserver: serves a release written by ferry-pack (on 127.0.0.1 unless told otherwise)
// for trying the launcher by hand: the hot-patch query "/getBunble", the archives (HEAD and byte ranges), a
// DNS-over-HTTPS JSON endpoint resolving configured names to loopback, optional TLS, and fault
// switches and a rate limit for the failure paths and slow networks.

#include <httplib.h>
#include <openssl/evp.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ferry/platform/atomic_file.h"
#include "ferry/platform/json.h"

namespace fs = std::filesystem;
using ferry::platform::Json;

namespace {

// Parse fills this before the server exists; afterwards the request handlers share it by reference
// and only read it, so it needs no lock. Changing a field while requests run would break that.
struct Options {
  fs::path release;
  std::string bind = "127.0.0.1";
  int port = 0;
  std::string portFile;
  std::string cert, key;
  std::map<std::string, std::string> doh;  // name -> address
  long long dropAfter = -1;                // bytes of a body before the connection is cut
  long long rate = 0;                      // bytes per second of a body; 0: as fast as it goes
  bool ignoreRanges = false;
  std::string failPattern;  // paths containing this answer 500
  bool quiet = false;
};

const char* kUsage =
    "usage: ferry-devserver --release DIR [options]\n"
    "Options take a value as \"--opt VALUE\" or \"--opt=VALUE\".\n"
    "  --release DIR      folder written by ferry-pack (HotUpdateConfig.json and the archives)\n"
    "  --bind ADDR        address to listen on (default 127.0.0.1; 0.0.0.0 lets a phone on the\n"
    "                     local network in)\n"
    "  --port N           port (0 picks a free one; default 0)\n"
    "  --port-file FILE   write the chosen port there once listening\n"
    "  --cert F --key F   serve HTTPS with this certificate and key\n"
    "  --doh NAME=IP      answer DNS-over-HTTPS lookups of NAME with IP (loopback only)\n"
    "  --rate N           send every archive body at about N bytes per second\n"
    "  --drop-after N     cut every archive body after N bytes\n"
    "  --ignore-ranges    answer Range requests with the whole file\n"
    "  --fail-500 TEXT    answer 500 to every path containing TEXT\n"
    "  --quiet            log nothing per request\n"
    "  --version          the tool's version\n"
    "Exit status: 0 stopped by SIGINT or SIGTERM, 1 cannot serve, 2 usage mistake.\n";

bool IsLoopback(const std::string& ip) { return ip.rfind("127.", 0) == 0 || ip == "::1"; }

// Whole numbers only: "8080", not "8080x", " 8080" or "".
bool ParseWhole(const std::string& text, long long low, long long high, long long& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  // The range is tested after out has been written, so "70000" against a limit of 65535 returns
  // false but leaves 70000 in out. Callers may use out only after true.
  return ec == std::errc() && ptr == end && !text.empty() && out >= low && out <= high;
}

// True with done set means help or version was printed; true without it means o is ready for
// serving. False means err holds the reason. err must come in empty, because the last checks
// return whether it still is.
bool Parse(int argc, char** argv, Options& o, std::string& err, bool& done) {
  CLI::App app{"ferry-devserver"};
  // Without arguments this removes CLI11's own help flag, so that -h is an ordinary flag here and
  // prints kUsage. Unknown words are kept rather than thrown, and are reported further down.
  app.set_help_flag();
  app.allow_extras();
  bool help = false, version = false;
  std::string release, port, rate, dropAfter;
  std::vector<std::string> doh;
  app.add_flag("-h,--help", help);
  app.add_flag("--version", version);
  app.add_option("--release", release);
  app.add_option("--bind", o.bind);
  app.add_option("--port", port);
  app.add_option("--port-file", o.portFile);
  app.add_option("--cert", o.cert);
  app.add_option("--key", o.key);
  app.add_option("--doh", doh)->allow_extra_args(false);
  app.add_option("--rate", rate);
  app.add_option("--drop-after", dropAfter);
  app.add_flag("--ignore-ranges", o.ignoreRanges);
  app.add_option("--fail-500", o.failPattern);
  app.add_flag("--quiet", o.quiet);
  // For options with one value the last use wins: "--port 1 --port 2" gives 2, where CLI11 would
  // otherwise refuse the repeat. --doh holds a list and is left as it is.
  for (CLI::Option* option : app.get_options()) {
    if (option->get_items_expected_max() == 1) option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    err = e.what();
    // CLI11 says "--port: 1 required TEXT missing".
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && err.find("missing") != std::string::npos) err = err.substr(0, err.find(':')) + " needs a value";
    return false;
  }
  // Comes before the checks below, so --help works without --release and beside unknown options.
  if (help || version) {
    std::cout << (help ? kUsage : "ferry-devserver " FERRY_TOOLS_VERSION "\n");
    done = true;
    return true;
  }
  if (const auto rest = app.remaining(); !rest.empty()) {
    const std::string& first = rest.front();
    err = first.starts_with("-") ? "unknown option " + first.substr(0, first.find('=')) : "unknown command " + first;
    return false;
  }
  long long n = 0;
  if (app.count("--port")) {
    if (!ParseWhole(port, 0, 65535, n)) {
      err = "--port needs a whole number from 0 to 65535";
      return false;
    }
    o.port = static_cast<int>(n);
  }
  if (app.count("--rate")) {
    if (!ParseWhole(rate, 1, std::numeric_limits<long long>::max(), o.rate)) {
      err = "--rate needs a whole number of bytes per second, at least 1";
      return false;
    }
  }
  if (app.count("--drop-after")) {
    if (!ParseWhole(dropAfter, 0, std::numeric_limits<long long>::max(), o.dropAfter)) {
      err = "--drop-after needs a whole number of bytes";
      return false;
    }
  }
  for (const auto& v : doh) {
    auto eq = v.find('=');
    if (eq == std::string::npos || !IsLoopback(v.substr(eq + 1))) {
      err = "--doh takes NAME=IP with a loopback address";
      return false;
    }
    o.doh[v.substr(0, eq)] = v.substr(eq + 1);
  }
  o.release = release;
  if (o.release.empty()) err = "--release is required";
  else if (!fs::is_directory(o.release)) err = "no release folder at " + o.release.string();
  else if ((o.cert.empty()) != (o.key.empty())) err = "--cert and --key go together";
  return err.empty();
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Maps a request path to a file of the release; refuses anything that leaves the folder.
bool ResolveFile(const fs::path& root, const std::string& urlPath, fs::path& out) {
  // relative_path drops the leading slash; with it, root / rel would be the request's path alone.
  // Normalizing folds the dots: "/a/../b" becomes "b", while "/a/../../b" becomes "../b" and is
  // refused by its first part.
  fs::path rel = fs::path(urlPath).relative_path().lexically_normal();
  if (rel.empty() || *rel.begin() == "..") return false;
  std::error_code ec;
  // Symbolic links are resolved on both sides, so a link inside the folder is judged by its
  // target, and a root that is itself a link still matches.
  fs::path full = fs::weakly_canonical(root / rel, ec);
  fs::path base = fs::weakly_canonical(root, ec);
  // Compares whole path parts, not characters: a base of /srv/rel is not taken for the start of
  // /srv/release. The file lies below base only if the match used up every part of base.
  auto mismatch = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
  if (mismatch.first != base.end() || !fs::is_regular_file(full, ec)) return false;
  out = full;
  return true;
}

// Paces one body at rate bytes per second: each chunk waits until the bytes before it were due.
class Pace {
 public:
  explicit Pace(long long rate) : rate_(rate) {}
  // Bytes to send next: a tenth of a second's worth at most, so a slow body arrives in pieces.
  size_t Chunk(size_t wanted) const {
    // At 1000 bytes per second a piece is at most 100 bytes. The floor of 1 matters for rates
    // below 10, where the division gives 0 and an empty piece would end the body in ServeFile.
    return rate_ <= 0 ? wanted : std::min<size_t>(wanted, static_cast<size_t>(std::max<long long>(1, rate_ / 10)));
  }
  void WaitFor(long long sentSoFar) {
    if (rate_ <= 0) return;
    if (sentSoFar == 0) start_ = std::chrono::steady_clock::now();
    // The due time counts from the start, not from the last piece, so time lost in reading or
    // sending does not add up. At 1000 bytes per second, the piece after the first 200 bytes is
    // due 200 ms after the start.
    std::this_thread::sleep_until(start_ + std::chrono::microseconds(sentSoFar * 1000000 / rate_));
  }

 private:
  long long rate_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Only sets up the response: the library calls the provider after this returns, again and again
// with the next offset, until the body is complete or the provider returns false. Stream, pace and
// counter are therefore held by shared_ptr, which also lets copies of the lambda work on one
// state.
void ServeFile(const Options& o, const fs::path& file, const httplib::Request& req, httplib::Response& res) {
  const auto size = static_cast<size_t>(fs::file_size(file));
  auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
  const long long drop = o.dropAfter;
  auto provider = [stream, drop, pace = std::make_shared<Pace>(o.rate), sent = std::make_shared<long long>(0)](
                      size_t offset, size_t length, httplib::DataSink& sink) {
    // sent counts the bytes of this response, not the place in the file, so a resumed range gets
    // its own allowance. Unpaced, a drop of 100000 sends 65536 and then 34464 bytes, and the third
    // call cuts. A body no longer than that is complete before the cut applies.
    if (drop >= 0 && *sent >= drop) return false;  // cut the connection mid-body
    size_t chunk = pace->Chunk(std::min<size_t>(length, 64 * 1024));
    if (drop >= 0) chunk = std::min<size_t>(chunk, static_cast<size_t>(drop - *sent));
    pace->WaitFor(*sent);
    std::vector<char> buf(chunk);
    stream->seekg(static_cast<std::streamoff>(offset));
    stream->read(buf.data(), static_cast<std::streamsize>(chunk));
    auto got = static_cast<size_t>(stream->gcount());
    *sent += static_cast<long long>(got);
    // Nothing read, for instance because the file shrank, ends the response here; returning true
    // would have the library ask for the same offset again.
    return got > 0 && sink.write(buf.data(), got);
  };
  if (o.ignoreRanges && !req.ranges.empty()) {
    // The library applies ranges to sized bodies; a chunked body is sent whole.
    res.set_chunked_content_provider("application/octet-stream",
                                     [provider, size](size_t offset, httplib::DataSink& sink) {
                                       // A chunked body carries no length, so its end has to be
                                       // signalled. This test comes before provider, or a file of
                                       // exactly drop-after bytes would be cut rather than
                                       // finished.
                                       if (offset >= size) {
                                         sink.done();
                                         return true;
                                       }
                                       return provider(offset, size - offset, sink);
                                     });
    return;
  }
  res.set_content_provider(size, "application/octet-stream", provider);
}

// What a publisher would otherwise only learn from the launcher failing: a release without its
// configuration, or with archives the configuration lists but the folder lacks.
std::vector<std::string> ReleaseWarnings(const fs::path& release) {
  std::vector<std::string> out;
  const fs::path cfg = release / "HotUpdateConfig.json";
  std::error_code ec;
  if (!fs::is_regular_file(cfg, ec)) {
    out.push_back(release.string() + " has no HotUpdateConfig.json: \"/getBunble\" answers code 1001");
    return out;
  }
  auto parsed = ferry::platform::ParseJson(ReadText(cfg));
  if (!parsed || !parsed->is_object()) {
    out.push_back(cfg.string() + " is not a JSON object" + (parsed ? "" : ": " + parsed.error().text));
    return out;
  }
  auto assets = parsed->find("AllNormalAssets");
  if (assets == parsed->end() || !assets->is_array()) return out;
  for (const auto& a : *assets) {
    if (!a.is_object() || !a.contains("FolderName") || !a["FolderName"].is_string()) continue;
    const std::string name = a["FolderName"].get<std::string>();
    fs::path file;
    if (!ResolveFile(release, "/" + name, file)) {
      const std::string asset = a.contains("AssetName") && a["AssetName"].is_string() ? a["AssetName"].get<std::string>() : "?";
      out.push_back(name + " (listed for " + asset + ") is missing from " + release.string());
    }
  }
  return out;
}


std::unique_ptr<httplib::Server> MakeServer(const Options& o) {
  if (o.cert.empty()) return std::make_unique<httplib::Server>();
  auto tls = std::make_unique<httplib::SSLServer>(o.cert.c_str(), o.key.c_str());
  if (!tls->is_valid()) {
    std::cerr << "ferry-devserver: cannot use the certificate " << o.cert << "\n";
    return nullptr;
  }
  return tls;
}

// The hot-patch query's answer: the release's configuration, whatever the identity asked.
Json HotPatchAnswer(const Options& o, const httplib::Request& req) {
  auto body = ferry::platform::ParseJson(req.body);
  fs::path cfg = o.release / "HotUpdateConfig.json";
  if (!body || !body->is_object() || !fs::is_regular_file(cfg)) {
    return {{"state", {{"code", 1001}, {"msg", !body ? "bad request body" : "no release configuration"}}},
            {"data", {{"content", ""}, {"gameVersion", ""}}}};
  }
  std::string content = ReadText(cfg);
  auto parsed = ferry::platform::ParseJson(content);
  std::string gameVer = parsed && parsed->is_object() ? parsed->value("GameVer", "") : "";
  return {{"state", {{"code", 0}, {"msg", "success"}}}, {"data", {{"content", content}, {"gameVersion", gameVer}}}};
}

// A strong ETag of an answer: the same bytes, the same validator.
std::string EtagOf(const std::string& body) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(body.data(), body.size(), digest, &size, EVP_md5(), nullptr);
  static const char* kHex = "0123456789abcdef";
  std::string etag = "\"";
  for (unsigned int i = 0; i < size; ++i) {
    etag += kHex[digest[i] >> 4];
    etag += kHex[digest[i] & 15];
  }
  return etag + "\"";
}

// If-None-Match holds "*" or a list of validators; a weak one (W/"...") names the same answer.
bool NamesEtag(const std::string& ifNoneMatch, const std::string& etag) {
  std::stringstream list(ifNoneMatch);
  for (std::string item; std::getline(list, item, ',');) {
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (item.rfind("W/", 0) == 0) item.erase(0, 2);
    if (item == "*" || item == etag) return true;
  }
  return false;
}

void AddRoutes(httplib::Server& server, const Options& o) {
  auto fault = [&o](const std::string& path, httplib::Response& res) {
    if (!o.failPattern.empty() && path.find(o.failPattern) != std::string::npos) {
      res.status = 500;
      res.set_content("fault switch: 500", "text/plain");
      return true;
    }
    return false;
  };

  server.Post("/getBunble", [&o, fault](const httplib::Request& req, httplib::Response& res) {
    if (fault(req.path, res)) return;
    std::string answer = ferry::platform::DumpJson(HotPatchAnswer(o, req));
    // A client that still holds this very answer gets 304 without a body; any other gets it,
    // compressed when it asks (the library compresses application/json for Accept-Encoding).
    const std::string etag = EtagOf(answer);
    res.set_header("ETag", etag);
    if (NamesEtag(req.get_header_value("If-None-Match"), etag)) {
      res.status = 304;
      return;
    }
    res.set_content(std::move(answer), "application/json");
  });

  auto resolve = [&o](const httplib::Request& req, httplib::Response& res) {
    std::string name = req.get_param_value("name");
    Json answer = {{"Status", 3}};
    if (auto it = o.doh.find(name); it != o.doh.end()) {
      answer = {{"Status", 0},
                {"Answer", Json::array({{{"name", name + "."}, {"type", 1}, {"TTL", 60}, {"data", it->second}}})}};
    }
    res.set_content(ferry::platform::DumpJson(answer), "application/dns-json");
  };
  server.Post("/resolve", resolve);
  server.Get("/resolve", resolve);

  server.Get(R"(/.+)", [&o, fault](const httplib::Request& req, httplib::Response& res) {
    if (fault(req.path, res)) return;
    fs::path file;
    if (!ResolveFile(o.release, req.path, file)) {
      res.status = 404;
      return;
    }
    ServeFile(o, file, req, res);
  });

  if (!o.quiet) {
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      std::cout << req.method << " " << req.path << " -> " << res.status << std::endl;
    });
  }
}

// Serves until SIGINT or SIGTERM (blocked in every thread, waited for by one) or the server ends.
void ServeUntilStopped(httplib::Server& server, const sigset_t& stopSignals) {
  std::atomic<bool> listenDone{false};
  std::thread waiter([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    // A signal that came before the server ran must still stop it once it runs.
    while (!listenDone.load()) {
      if (server.is_running()) {
        server.stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  server.listen_after_bind();
  listenDone = true;
  pthread_kill(waiter.native_handle(), SIGTERM);  // wakes the waiter if the server ended on its own
  waiter.join();
}

}  // namespace

int main(int argc, char** argv) {
  // SIGINT and SIGTERM stop the server from a thread that waits for them, not from a handler,
  // which could not safely take the server's locks. Blocked before any thread exists, they reach
  // only that waiter, and one that comes early stays pending until it waits.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  Options o;
  std::string err;
  bool done = false;
  if (!Parse(argc, argv, o, err, done)) {
    std::cerr << "ferry-devserver: " << err << "\n(ferry-devserver --help lists the options)\n";
    return 2;
  }
  if (done) return 0;
  for (const auto& warning : ReleaseWarnings(o.release)) std::cerr << "ferry-devserver: warning: " << warning << "\n";
  std::unique_ptr<httplib::Server> server = MakeServer(o);
  if (!server) return 1;
  AddRoutes(*server, o);

  int port = o.port == 0 ? server->bind_to_any_port(o.bind) : (server->bind_to_port(o.bind, o.port) ? o.port : -1);
  if (port <= 0) {
    std::cerr << "ferry-devserver: cannot listen on " << o.bind << ":" << o.port << "\n";
    return 1;
  }
  if (!o.portFile.empty()) {
    // Renamed into place: whoever waits for the file never reads half a number.
    if (auto written = ferry::platform::WriteFileAtomically(o.portFile, std::to_string(port) + "\n"); !written) {
      std::cerr << "ferry-devserver: cannot write the port file: " << written.error().text << "\n";
      return 1;
    }
  }
  std::cout << "ferry-devserver: serving " << o.release.string() << " on " << (o.cert.empty() ? "http" : "https")
            << "://" << o.bind << ":" << port << std::endl;
  ServeUntilStopped(*server, stopSignals);
  return 0;
}
