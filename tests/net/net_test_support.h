#pragma once
// Shared pieces of the resolver, POST-queue and hot-patch tests: a DNS-over-HTTPS JSON service on
// 127.0.0.1, a loopback port that refuses connections, and a fixture with the HTTP transports,
// the test CA and the deployment settings pointing at the service.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ferry/net/dns_resolve_util.h"
#include "ferry/platform/application.h"
#include "ferry/platform/component.h"
#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/game_object.h"
#include "ferry/platform/json.h"
#include "ferry/platform/local_web_transport.h"
#include "ferry/platform/net/http_web_transport.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "ferry/util/file_system/file_system_manager.h"

namespace ferry::test {

// A DNS-over-HTTPS JSON service: answers "/resolve?name=<host>" (GET or POST) with the text set
// for that name; names without one get {"Status":3}.
class DohServer {
 public:
  DohServer() {
    server_.Route("", "/resolve", [this](const SeenRequest& r) {
      std::lock_guard lock(mutex_);
      auto it = answers_.find(r.Param("name"));
      if (it == answers_.end()) return TestResponse{200, "application/dns-json", R"({"Status":3})", {}};
      return TestResponse{it->second.first, "application/dns-json", it->second.second, {}};
    });
  }

  std::string QuerySchem() const { return server_.Url("/resolve?name="); }
  void Answer(const std::string& name, std::string body, int status = 200) {
    std::lock_guard lock(mutex_);
    answers_[name] = {status, std::move(body)};
  }
  void AnswerAddress(const std::string& name, const std::string& address) {
    Answer(name, R"({"Status":0,"Answer":[{"name":")" + name + R"(.","type":1,"TTL":60,"data":")" + address +
                     R"("}]})");
  }
  // The names asked for, in order.
  std::vector<std::string> Asked() const {
    std::vector<std::string> names;
    for (const auto& r : server_.Requests()) names.push_back(r.Param("name"));
    return names;
  }
  std::vector<SeenRequest> Requests() const { return server_.Requests(); }

 private:
  TestHttpServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> answers_;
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
