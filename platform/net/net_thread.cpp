/*
 * Carries all transfers on one thread that owns a single libcurl multi handle. Submit and Cancel
 * merely append to mutex-guarded lists and wake the thread; Run swaps those lists out, starts
 * waiting transfers while there is room, lets libcurl work, ends finished and overdue transfers
 * and then sleeps in the poll. A transfer moves from incoming to waiting to active, and leaves
 * through End, which reports it, or Retire, which does not.
 */
#include "ferry/platform/net/net_thread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/log.h"
#include "ferry/platform/safe_call.h"

namespace ferry::platform::net {
namespace {

// A long, because curl_easy_setopt is variadic and reads numeric options as long.
constexpr long kReceiveBufferBytes = 128 * 1024;

std::mutex g_caMutex;
// The string is created on first use and never freed, so it can be used by static initialisers and
// destructors in whatever order they run.
std::string& CaPath() {
  static auto* path = new std::string();
  return *path;
}

// Linked in with the first transfer a program makes, so every settings file installed after start
// names the bundle that the transfers trust.
[[maybe_unused]] const bool kTakesSettings = [] {
  AddDeploymentSettingsApplier([](const DeploymentSettings& s) { SetCaBundle(s.caBundle); });
  return true;
}();

}  // namespace

void SetCaBundle(std::string path) {
  std::lock_guard lock(g_caMutex);
  CaPath() = std::move(path);
}

// Returns a copy made under the lock, since another thread may replace the path right afterwards.
std::string CaBundle() {
  std::lock_guard lock(g_caMutex);
  return CaPath();
}

struct NetThread::Impl {
  CURLM* multi = nullptr;
  std::thread thread;

  mutable std::mutex mutex;  // guards the three fields below
  std::vector<std::shared_ptr<Transfer>> incoming;
  std::vector<std::shared_ptr<Transfer>> cancels;
  bool stop = false;
  // Atomic, so PendingCount can read it without taking the mutex.
  std::atomic<size_t> count{0};

  // Network thread only.
  std::deque<std::shared_ptr<Transfer>> waiting;
  std::map<CURL*, std::shared_ptr<Transfer>> active;

  void Run();
  void Activate(const std::shared_ptr<Transfer>& t);
  void Retire(CURL* easy);
  void End(CURL* easy, CURLcode code, const std::string& text);
  int PollTimeoutMs();
};

NetThread& NetThread::Get() {
  static NetThread thread;
  return thread;
}

// The thread starts last, because Run uses the multi handle at once. It gets a plain pointer to
// Impl, which stays valid because the destructor joins before impl_ goes.
NetThread::NetThread() : impl_(std::make_unique<Impl>()) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  impl_->multi = curl_multi_init();
  curl_multi_setopt(impl_->multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(kMaxActiveTransfers));
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

// The join must come before the cleanup: Run still uses the multi handle and detaches the
// remaining easy handles on its way out. Transfers unfinished at that point end without a call to
// Finished.
NetThread::~NetThread() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stop = true;
  }
  curl_multi_wakeup(impl_->multi);
  if (impl_->thread.joinable()) impl_->thread.join();
  curl_multi_cleanup(impl_->multi);
  curl_global_cleanup();
}

void NetThread::Submit(std::shared_ptr<Transfer> transfer) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->incoming.push_back(std::move(transfer));
    // Raised while the lock is held, so the network thread cannot take the transfer and lower the
    // count first, which would wrap the unsigned value below zero.
    impl_->count.fetch_add(1);
  }
  // A wakeup sent while no poll is running makes the next poll return at once, so a transfer
  // queued just after Run swapped the lists is not left waiting.
  curl_multi_wakeup(impl_->multi);
}

void NetThread::Cancel(const std::shared_ptr<Transfer>& transfer) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->cancels.push_back(transfer);
  }
  curl_multi_wakeup(impl_->multi);
}

size_t NetThread::PendingCount() const { return impl_->count.load(); }

void NetThread::Impl::Activate(const std::shared_ptr<Transfer>& t) {
  CURL* easy = curl_easy_init();
  std::string error;
  if (!easy) {
    count.fetch_sub(1);
    SafeCall("network transfer", [&] { t->Finished(nullptr, CURLE_OUT_OF_MEMORY, "Out of memory"); });
    return;
  }
  t->easy_ = easy;
  // Emptied so that Run can tell whether libcurl wrote a text of its own.
  t->errorBuffer_[0] = 0;
  // Keeps libcurl from using signals for timeouts, which do not suit a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer_);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
  // Fewer, larger reads: large bodies stream at disk speed instead of being bound by 16 KB calls.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // The local string may go right after this statement, as libcurl keeps its own copy of string
  // options.
  if (std::string ca = CaBundle(); !ca.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
  // Runs after the common options, and before the handle joins active and the multi handle. A
  // failed setup therefore needs no End or Retire: the handle is freed here and Finished gets null
  // for it.
  bool ok = SafeCall("network transfer setup", [&] { return t->Setup(easy, &error); });
  if (!ok) {
    t->easy_ = nullptr;
    curl_easy_cleanup(easy);
    count.fetch_sub(1);
    if (error.empty()) error = "Transfer setup failed";
    SafeCall("network transfer", [&] { t->Finished(nullptr, CURLE_FAILED_INIT, error); });
    return;
  }
  active[easy] = t;
  curl_multi_add_handle(multi, easy);
}

// The silent way out, used for cancelled transfers: Finished is not called.
void NetThread::Impl::Retire(CURL* easy) {
  auto it = active.find(easy);
  if (it == active.end()) return;
  curl_multi_remove_handle(multi, easy);
  it->second->easy_ = nullptr;
  active.erase(it);
  curl_easy_cleanup(easy);
  count.fetch_sub(1);
}

void NetThread::Impl::End(CURL* easy, CURLcode code, const std::string& text) {
  auto it = active.find(easy);
  if (it == active.end()) return;
  // This reference keeps the transfer alive after its entry in active is erased.
  std::shared_ptr<Transfer> t = it->second;
  curl_multi_remove_handle(multi, easy);
  // Finished may read response details from the handle, so it is freed afterwards.
  SafeCall("network transfer", [&] { t->Finished(easy, code, text); });
  t->easy_ = nullptr;
  active.erase(easy);
  curl_easy_cleanup(easy);
  count.fetch_sub(1);
}

int NetThread::Impl::PollTimeoutMs() {
  long curlMs = -1;
  curl_multi_timeout(multi, &curlMs);
  // libcurl gives -1 when it has no timer; that and longer waits become one second.
  long ms = (curlMs < 0 || curlMs > 1000) ? 1000 : curlMs;
  auto now = std::chrono::steady_clock::now();
  for (auto& [easy, t] : active) {
    if (auto d = t->Deadline()) {
      // The cast drops fractions, so 1 is added to avoid waking just before the deadline: 50.6 ms
      // left gives 51. A deadline well past gives a negative number, which the clamp turns into 0,
      // a poll that does not wait.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*d - now).count() + 1;
      ms = std::clamp<long>(static_cast<long>(left), 0, ms);
    }
  }
  return static_cast<int>(ms);
}

void NetThread::Impl::Run() {
  for (;;) {
    std::vector<std::shared_ptr<Transfer>> fresh, cancelled;
    {
      std::lock_guard lock(mutex);
      if (stop) break;
      fresh.swap(incoming);
      cancelled.swap(cancels);
    }
    // Must precede the cancels: a transfer submitted and cancelled within one round is then
    // already in waiting, where the search below finds it. A cancel for a transfer that has ended
    // matches nothing and is ignored.
    for (auto& t : fresh) waiting.push_back(std::move(t));
    for (auto& t : cancelled) {
      if (t->easy_) {
        Retire(t->easy_);
      } else if (auto it = std::find(waiting.begin(), waiting.end(), t); it != waiting.end()) {
        waiting.erase(it);
        count.fetch_sub(1);
      }
    }
    // With 40 transfers submitted at once, 32 start and 8 stay in waiting until others end.
    while (active.size() < kMaxActiveTransfers && !waiting.empty()) {
      auto t = std::move(waiting.front());
      waiting.pop_front();
      Activate(t);
    }

    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      // Handle and result are copied out first, because the message does not outlive the removal
      // of the handle in End.
      CURL* easy = msg->easy_handle;
      CURLcode code = msg->data.result;
      auto it = active.find(easy);
      if (it == active.end()) continue;
      std::string text;
      if (code != CURLE_OK) {
        text = it->second->errorBuffer_[0] ? std::string(it->second->errorBuffer_) : curl_easy_strerror(code);
      }
      End(easy, code, text);
    }

    auto now = std::chrono::steady_clock::now();
    // Collected first and ended afterwards, since End erases from active and would break the loop
    // over it.
    std::vector<std::pair<CURL*, std::string>> expired;
    for (auto& [easy, t] : active) {
      if (auto d = t->Deadline(); d && *d <= now) expired.emplace_back(easy, t->TimeoutText());
    }
    for (auto& [easy, text] : expired) End(easy, CURLE_OPERATION_TIMEDOUT, text);
    // Finished transfers made room: start the waiting ones now, not after the next poll.
    if (!expired.empty() || (!waiting.empty() && active.size() < kMaxActiveTransfers)) continue;

    curl_multi_poll(multi, nullptr, 0, PollTimeoutMs(), nullptr);
  }
  for (auto& [easy, t] : active) {
    curl_multi_remove_handle(multi, easy);
    t->easy_ = nullptr;
    curl_easy_cleanup(easy);
  }
  active.clear();
  waiting.clear();
}

}  // namespace ferry::platform::net
