// ferry-devserver: serves a release written by ferry-pack on 127.0.0.1 for trying the launcher
// by hand: the hot-patch query "/getBunble", the archives (HEAD and byte ranges), a
// DNS-over-HTTPS JSON endpoint resolving configured names to loopback, optional TLS, and fault
// switches for the failure paths.

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/json.h"

namespace fs = std::filesystem;
using ferry::platform::Json;

namespace {

struct Options {
  fs::path release;
  std::string bind = "127.0.0.1";
  int port = 0;
  std::string portFile;
  std::string cert, key;
  std::map<std::string, std::string> doh;  // name -> address
  long long dropAfter = -1;                // bytes of a body before the connection is cut
  long long rate = 0;                      // bytes per second of an archive body; 0: no limit
  bool ignoreRanges = false;
  std::string failPattern;  // paths containing this answer 500
  bool quiet = false;
};

const char* kUsage =
    "usage: ferry-devserver --release DIR [options]\n"
    "  --release DIR      folder written by ferry-pack (HotUpdateConfig.json and the archives)\n"
    "  --port N           port on 127.0.0.1 (0 picks a free one; default 0)\n"
    "  --port-file FILE   write the chosen port there once listening\n"
    "  --cert F --key F   serve HTTPS with this certificate and key\n"
    "  --doh NAME=IP      answer DNS-over-HTTPS lookups of NAME with IP (loopback only)\n"
    "  --drop-after N     cut every archive body after N bytes\n"
    "  --rate N           send archive bodies at about N bytes per second (a slow network)\n"
    "  --ignore-ranges    answer Range requests with the whole file\n"
    "  --fail-500 TEXT    answer 500 to every path containing TEXT\n"
    "  --quiet            log nothing per request\n";

bool IsLoopback(const std::string& ip) { return ip.rfind("127.", 0) == 0 || ip == "::1"; }

bool Parse(int argc, char** argv, Options& o, std::string& err) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        err = a + " needs a value";
        return {};
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (a == "--release") o.release = next();
    else if (a == "--port") o.port = std::atoi(next().c_str());
    else if (a == "--port-file") o.portFile = next();
    else if (a == "--cert") o.cert = next();
    else if (a == "--key") o.key = next();
    else if (a == "--doh") {
      std::string v = next();
      auto eq = v.find('=');
      if (eq == std::string::npos || !IsLoopback(v.substr(eq + 1))) {
        err = "--doh takes NAME=IP with a loopback address";
        return false;
      }
      o.doh[v.substr(0, eq)] = v.substr(eq + 1);
    } else if (a == "--drop-after") o.dropAfter = std::atoll(next().c_str());
    else if (a == "--rate") o.rate = std::atoll(next().c_str());
    else if (a == "--ignore-ranges") o.ignoreRanges = true;
    else if (a == "--fail-500") o.failPattern = next();
    else if (a == "--quiet") o.quiet = true;
    else {
      err = "unknown option " + a;
      return false;
    }
    if (!err.empty()) return false;
  }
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
  fs::path rel = fs::path(urlPath).relative_path().lexically_normal();
  if (rel.empty() || *rel.begin() == "..") return false;
  std::error_code ec;
  fs::path full = fs::weakly_canonical(root / rel, ec);
  fs::path base = fs::weakly_canonical(root, ec);
  auto mismatch = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
  if (mismatch.first != base.end() || !fs::is_regular_file(full, ec)) return false;
  out = full;
  return true;
}

void ServeFile(const Options& o, const fs::path& file, const httplib::Request& req, httplib::Response& res) {
  const auto size = static_cast<size_t>(fs::file_size(file));
  auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
  const long long drop = o.dropAfter;
  const long long rate = o.rate;
  auto provider = [stream, drop, rate, sent = std::make_shared<long long>(0)](size_t offset, size_t length,
                                                                               httplib::DataSink& sink) {
    if (drop >= 0 && *sent >= drop) return false;  // cut the connection mid-body
    size_t chunk = std::min<size_t>(length, 64 * 1024);
    if (rate > 0) {
      // Twenty small sends a second: a progress bar sees the body arrive bit by bit.
      chunk = std::min<size_t>(chunk, static_cast<size_t>(std::max<long long>(1, rate / 20)));
      std::this_thread::sleep_for(std::chrono::duration<double>(static_cast<double>(chunk) / rate));
    }
    if (drop >= 0) chunk = std::min<size_t>(chunk, static_cast<size_t>(drop - *sent));
    std::vector<char> buf(chunk);
    stream->seekg(static_cast<std::streamoff>(offset));
    stream->read(buf.data(), static_cast<std::streamsize>(chunk));
    auto got = static_cast<size_t>(stream->gcount());
    *sent += static_cast<long long>(got);
    return got > 0 && sink.write(buf.data(), got);
  };
  if (o.ignoreRanges && !req.ranges.empty()) {
    // The library applies ranges to sized bodies; a chunked body is sent whole.
    res.set_chunked_content_provider("application/octet-stream",
                                     [provider, size](size_t offset, httplib::DataSink& sink) {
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

std::atomic<httplib::Server*> g_server{nullptr};
void OnSignal(int) {
  if (auto* s = g_server.load()) s->stop();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string err;
  if (!Parse(argc, argv, o, err)) {
    std::cerr << "ferry-devserver: " << err << "\n" << kUsage;
    return 2;
  }
  std::unique_ptr<httplib::Server> server;
  if (o.cert.empty()) {
    server = std::make_unique<httplib::Server>();
  } else {
    auto tls = std::make_unique<httplib::SSLServer>(o.cert.c_str(), o.key.c_str());
    if (!tls->is_valid()) {
      std::cerr << "ferry-devserver: cannot use the certificate " << o.cert << "\n";
      return 1;
    }
    server = std::move(tls);
  }

  auto fault = [&o](const std::string& path, httplib::Response& res) {
    if (!o.failPattern.empty() && path.find(o.failPattern) != std::string::npos) {
      res.status = 500;
      res.set_content("fault switch: 500", "text/plain");
      return true;
    }
    return false;
  };

  server->Post("/getBunble", [&](const httplib::Request& req, httplib::Response& res) {
    if (fault(req.path, res)) return;
    Json answer;
    auto body = ferry::platform::ParseJson(req.body);
    fs::path cfg = o.release / "HotUpdateConfig.json";
    if (!body || !body->is_object() || !fs::is_regular_file(cfg)) {
      answer = {{"state", {{"code", 1001}, {"msg", !body ? "bad request body" : "no release configuration"}}},
                {"data", {{"content", ""}, {"gameVersion", ""}}}};
    } else {
      std::string content = ReadText(cfg);
      auto parsed = ferry::platform::ParseJson(content);
      std::string gameVer = parsed && parsed->is_object() ? parsed->value("GameVer", "") : "";
      answer = {{"state", {{"code", 0}, {"msg", "success"}}},
                {"data", {{"content", content}, {"gameVersion", gameVer}}}};
    }
    res.set_content(ferry::platform::DumpJson(answer), "application/json");
  });

  auto resolve = [&](const httplib::Request& req, httplib::Response& res) {
    std::string name = req.get_param_value("name");
    Json answer = {{"Status", 3}};
    if (auto it = o.doh.find(name); it != o.doh.end()) {
      answer = {{"Status", 0},
                {"Answer", Json::array({{{"name", name + "."}, {"type", 1}, {"TTL", 60}, {"data", it->second}}})}};
    }
    res.set_content(ferry::platform::DumpJson(answer), "application/dns-json");
  };
  server->Post("/resolve", resolve);
  server->Get("/resolve", resolve);

  auto files = [&](const httplib::Request& req, httplib::Response& res) {
    if (fault(req.path, res)) return;
    fs::path file;
    if (!ResolveFile(o.release, req.path, file)) {
      res.status = 404;
      return;
    }
    ServeFile(o, file, req, res);
  };
  server->Get(R"(/.+)", files);

  if (!o.quiet) {
    server->set_logger([](const httplib::Request& req, const httplib::Response& res) {
      std::cout << req.method << " " << req.path << " -> " << res.status << std::endl;
    });
  }

  int port = o.port == 0 ? server->bind_to_any_port(o.bind) : (server->bind_to_port(o.bind, o.port) ? o.port : -1);
  if (port <= 0) {
    std::cerr << "ferry-devserver: cannot listen on " << o.bind << ":" << o.port << "\n";
    return 1;
  }
  if (!o.portFile.empty()) {
    std::ofstream(o.portFile) << port << "\n";
  }
  std::cout << "ferry-devserver: serving " << o.release.string() << " on " << (o.cert.empty() ? "http" : "https")
            << "://" << o.bind << ":" << port << std::endl;
  g_server = server.get();
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  server->listen_after_bind();
  g_server = nullptr;
  return 0;
}
