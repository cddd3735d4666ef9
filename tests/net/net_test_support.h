#pragma once
// Shared pieces of the resolver, POST-queue and hot-patch tests: a DNS-over-HTTPS JSON service on
// 127.0.0.1, a loopback port that refuses connections, and a fixture with the HTTP transports,
// the test CA and the deployment settings pointing at the service.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/dns_resolve_util.h"
#include "platform/application.h"
#include "platform/component.h"
#include "platform/deployment_settings.h"
#include "platform/game_object.h"
#include "platform/json.h"
#include "platform/local_web_transport.h"
#include "platform/net/http_web_transport.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "util/file_system/file_system_manager.h"

namespace ferry::test {

// Answers "?name=<host>" lookups (GET or POST) with the text set for that name; names without
// one get {"Status":3}. Records every name asked, in order.
class DohServer {
 public:
  DohServer() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      std::string name = req.get_param_value("name");
      std::lock_guard lock(mutex_);
      asked_.push_back(name);
      methods_.push_back(req.method);
      contentTypes_.push_back(req.get_header_value("Content-Type"));
      auto it = answers_.find(name);
      if (it == answers_.end()) {
        res.set_content(R"({"Status":3})", "application/dns-json");
        return;
      }
      res.status = it->second.first;
      res.set_content(it->second.second, "application/dns-json");
    };
    server_.Get("/resolve", handler);
    server_.Post("/resolve", handler);
    server_.set_keep_alive_max_count(1);  // closed connections let the server stop at once
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop that comes before the listening loop has begun would be lost.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~DohServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  std::string QuerySchem() const { return "http://127.0.0.1:" + std::to_string(port_) + "/resolve?name="; }
  void Answer(const std::string& name, std::string body, int status = 200) {
    std::lock_guard lock(mutex_);
    answers_[name] = {status, std::move(body)};
  }
  void AnswerAddress(const std::string& name, const std::string& address) {
    Answer(name, R"({"Status":0,"Answer":[{"name":")" + name + R"(.","type":1,"TTL":60,"data":")" + address +
                     R"("}]})");
  }
  std::vector<std::string> Asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  std::vector<std::string> Methods() const {
    std::lock_guard lock(mutex_);
    return methods_;
  }
  std::vector<std::string> ContentTypes() const {
    std::lock_guard lock(mutex_);
    return contentTypes_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> answers_;
  std::vector<std::string> asked_, methods_, contentTypes_;
};

// A loopback port that nothing listens on (bound, then released).
inline int RefusingPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

class TaskOwner : public platform::Component {};

class NetTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    platform::RegisterLocalWebTransports();
    platform::net::RegisterHttpWebTransports();
    platform::ApplicationConfig app;
    app.dataPath = (dir / "data").string();
    app.packagePath = (dir / "package").string();
    platform::Application::Configure(app);
    Framework::Adapter::FileSystem::FileSystemManager::ResetForTesting();
    settings.caBundle = TestCerts().caFile;
    settings.dnsQuerySchem = doh.QuerySchem();
    platform::InstallDeploymentSettings(settings);
    Framework::Inner::DNSResolveUtil::ResetForTesting();
    owner = platform::GameObject::Create("owner")->AddComponent<TaskOwner>();
  }
  void TearDown() override {
    EngineTest::TearDown();
    Framework::Inner::DNSResolveUtil::ResetForTesting();
    platform::InstallDeploymentSettings({});
    Framework::Adapter::FileSystem::FileSystemManager::ResetForTesting();
    platform::Application::Configure({});
  }

  void Install() { platform::InstallDeploymentSettings(settings); }

  // Writes the package's resolver configuration and loads it synchronously.
  void LoadDnsModes(bool enable, int fileDownload, int getBundle) {
    platform::Json config = {{"httpDNSEnable", enable},
                             {"httpDNSType_FileDownload", fileDownload},
                             {"httpDNSType_GetBundle", getBundle},
                             {"httpDNSType_GetToken", 0},
                             {"httpDNSType_ClientSocket", 0},
                             {"QuerySchem", doh.QuerySchem()}};
    WriteFile(dir / "package/assets/HttpDNSConfig.json", platform::DumpJson(config));
    Framework::Inner::DNSResolveUtil::LoadConfig();
  }

  // Steps until cond holds, then a few frames more so that a second callback would show.
  bool Settle(const std::function<bool()>& cond, double seconds = 20) {
    bool ok = RunUntil(cond, seconds);
    StepFrames(5);
    return ok;
  }

  TempDir dir;
  DohServer doh;
  platform::DeploymentSettings settings;
  TaskOwner* owner = nullptr;
};

}  // namespace ferry::test
