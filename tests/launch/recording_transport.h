#pragma once
// An "http" transport for launcher tests: passes each request on to the real one and notes the
// frame it was handed over in and how many archive transfers of its kind were in flight with it.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ferry/platform/engine.h"
#include "ferry/platform/web_request.h"

namespace ferry::test {

class RecordingTransport : public platform::WebTransport {
 public:
  struct Sent {
    std::shared_ptr<platform::WebRequest> request;
    uint64_t frame = 0;
    uint64_t doneFrame = 0;  // the frame that took its end, once NoteDone has seen it
    std::shared_ptr<platform::WebRequest> behind;  // queued behind this transfer
  };
  // Wraps the registered "http" transport and takes its place.
  static std::shared_ptr<RecordingTransport> Install() {
    auto recorder = std::make_shared<RecordingTransport>(platform::FindWebTransport("http"));
    platform::RegisterWebTransport("http", recorder);
    return recorder;
  }
  explicit RecordingTransport(std::shared_ptr<platform::WebTransport> inner) : inner_(std::move(inner)) {}

  void Start(const std::shared_ptr<platform::WebRequest>& request) override {
    Note(request);
    inner_->Start(request);
  }
  // A request that follows another is noted when it is handed over, with its first one; one
  // queued behind a transfer is not in flight until that transfer has ended.
  bool StartAfter(const std::shared_ptr<platform::WebRequest>& first,
                  const std::shared_ptr<platform::WebRequest>& request, platform::WebRequest::ReadyCheck ready,
                  const std::shared_ptr<platform::WebRequest>& behind) override {
    if (!inner_->StartAfter(first, request, std::move(ready), behind)) return false;
    Note(request, behind);
    return true;
  }
  void Note(const std::shared_ptr<platform::WebRequest>& request,
            const std::shared_ptr<platform::WebRequest>& behind = nullptr) {
    sent.push_back({request, platform::Engine::Get().frameCount(), 0, behind});
    if (IsArchive(*request)) {
      size_t n = 0;
      for (const auto& s : sent) {
        const bool queued = s.behind && !s.behind->IsDone();
        n += IsArchive(*s.request) && s.request->method() == request->method() && !s.request->IsDone() && !queued;
      }
      size_t& most = request->method() == "GET" ? mostGets : mostHeads;
      most = std::max(most, n);
    }
  }
  // Main thread, after each frame: notes the requests that frame ended.
  void NoteDone() {
    for (auto& s : sent)
      if (!s.doneFrame && s.request->IsDone()) s.doneFrame = platform::Engine::Get().frameCount();
  }
  bool AllDone() const {
    return std::all_of(sent.begin(), sent.end(), [](const Sent& s) { return s.request->IsDone(); });
  }
  std::vector<Sent> Archives(const std::string& method = "") const {
    std::vector<Sent> out;
    for (const auto& s : sent)
      if (IsArchive(*s.request) && (method.empty() || s.request->method() == method)) out.push_back(s);
    return out;
  }
  static bool IsArchive(const platform::WebRequest& r) { return r.url().ends_with(".zip"); }

  std::vector<Sent> sent;
  size_t mostGets = 0;   // archive GETs in flight at once, at most
  size_t mostHeads = 0;

 private:
  std::shared_ptr<platform::WebTransport> inner_;
};

}  // namespace ferry::test
