#pragma once
// The network thread: one libcurl multi handle driven by curl_multi_poll.
//
// Transfers are queued from any thread; their easy handles are created, added, removed and
// freed only on this thread, and at most kMaxActiveTransfers run at once (the rest wait in
// order). libcurl is initialised once, when the thread is first needed. TLS peers are always
// verified; the CA bundle is a process-wide setting.

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace ferry::platform::net {

using SteadyTime = std::chrono::steady_clock::time_point;

// Path of the PEM bundle of trusted certificate authorities; empty means libcurl's default.
// Applies to transfers that start after the call.
void SetCaBundle(std::string path);
std::string CaBundle();

// One transfer on the network thread. Every virtual below runs on the network thread only.
class Transfer {
 public:
  virtual ~Transfer() = default;
  // Sets URL, method and callbacks on a fresh easy handle (common options are already set).
  // Returning false ends the transfer at once with Finished(CURLE_FAILED_INIT, *error).
  virtual bool Setup(CURL* easy, std::string* error) = 0;
  // The transfer ended: CURLE_OK, libcurl's code, or CURLE_OPERATION_TIMEDOUT for Deadline.
  // Not called for a cancelled transfer.
  virtual void Finished(CURL* easy, CURLcode code, const std::string& errorText) = 0;
  // A time after which the thread ends the transfer as timed out, with TimeoutText().
  virtual std::optional<SteadyTime> Deadline() const { return std::nullopt; }
  virtual std::string TimeoutText() const { return "Operation timed out"; }

 private:
  friend class NetThread;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
  CURL* easy_ = nullptr;
};

class NetThread {
 public:
  static constexpr size_t kMaxActiveTransfers = 32;
  static NetThread& Get();

  // Any thread.
  void Submit(std::shared_ptr<Transfer> transfer);
  // Any thread. Stops the transfer soon; its Finished is not called afterwards. The transfer's
  // own callbacks may still be running while this returns: guard shared state in the transfer.
  void Cancel(const std::shared_ptr<Transfer>& transfer);

  // Tests: transfers queued or running right now.
  size_t PendingCount() const;

  ~NetThread();
  NetThread(const NetThread&) = delete;
  NetThread& operator=(const NetThread&) = delete;

 private:
  NetThread();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ferry::platform::net
