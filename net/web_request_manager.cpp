/*
 * Holds JSON POSTs until the next Update, then runs each as a frame task over the engine's web
 * request or DNSResolveUtil's HTTP client. A failed engine request may be queued again as an HTTPS
 * one that takes its callbacks along, so the caller hears only the final outcome. The HTTPS path
 * posts at once, or looks the host up first and posts to the address found, or to the unchanged
 * URL if the lookup fails. The callbacks are moved from step to step with the request, so
 * whichever task holds them last reports.
 */
#include "ferry/net/web_request_manager.h"

#include <atomic>
#include <memory>
#include <utility>

#include "ferry/net/dns_resolve_util.h"
#include "ferry/platform/async_operation.h"
#include "ferry/platform/format.h"
#include "ferry/platform/log.h"
#include "ferry/platform/on_worker.h"
#include "ferry/platform/safe_call.h"
#include "ferry/platform/uri.h"
#include "ferry/platform/web_request.h"

namespace Framework::Inner {
namespace {

namespace Log = ferry::platform::Log;
using ferry::platform::BoolText;
using ferry::platform::SafeCall;
using ferry::platform::WebRequest;

}  // namespace

void WebRequestManager::EngineRequestPost(const std::string& url, const std::string& jsonBody, bool needResolve,
                                          OnSuccess onSuc, OnFail fail, int32_t timeOut, PostOptions options) {
  Log::Info("[WebRequestManager] EngineRequestPost " + url + " " + jsonBody);
  // The braces fill EngineRequestInfo by position: needResolve lands in useHttpsOnFail, so it asks
  // for the fallback with a lookup and does not change the first attempt.
  engineRequestInfos.push_back(
      {url, jsonBody, std::move(onSuc), std::move(fail), timeOut, needResolve, std::move(options)});
}

void WebRequestManager::HttpsRequestPost(const std::string& url, const std::string& jsonBody, OnSuccess onSuc,
                                         OnFail fail, bool DNSResolve, int32_t timeOut, PostOptions options) {
  Log::Info("[WebRequestManager] HttpsRequestPost " + url + " " + jsonBody + " " + BoolText(DNSResolve));
  httpsRequestInfos.push_back(
      {url, jsonBody, std::move(onSuc), std::move(fail), DNSResolve, timeOut, std::move(options)});
}

void WebRequestManager::Update() {
  // Taken out first: a task that queues again lands in the fresh list for the next Update.
  if (!engineRequestInfos.empty()) {
    auto batch = std::exchange(engineRequestInfos, {});
    for (auto& info : batch) StartCoroutine(InternalEngineRequestPost(std::move(info)));
  }
  if (!httpsRequestInfos.empty()) {
    auto batch = std::exchange(httpsRequestInfos, {});
    for (auto& info : batch) StartCoroutine(InternalHttpsRequestPost(std::move(info)));
  }
}

// Taken by value, info lives in the coroutine's frame across the waits; a reference would point
// into Update's batch, which is gone by then.
ferry::platform::FrameTask WebRequestManager::InternalEngineRequestPost(EngineRequestInfo info) {
  Log::Info("[WebRequestManager] InternalEngineRequestPost " + info.url + " " + info.jsonBody);
  auto request = WebRequest::Post(info.url, info.jsonBody, "application/json");
  request->timeout = 12;
  request->acceptCompressed = info.options.acceptCompressed;
  if (!info.options.ifNoneMatch.empty()) request->SetRequestHeader("If-None-Match", info.options.ifNoneMatch);
  co_await request->SendWebRequest();

  if (request->result() != WebRequest::Result::Success) {
    const auto status = static_cast<int32_t>(request->responseCode());
    Log::Error("http request failed " + std::to_string(status) + " " + request->error());
    // The callbacks move into the queued HTTPS request, so onFail is not called here and this
    // attempt's status and error reach only the log.
    if (info.useHttpsOnFail) {
      HttpsRequestPost(info.url, info.jsonBody, std::move(info.onSuc), std::move(info.onFail), true, 10000,
                       std::move(info.options));
    } else if (info.onFail) {
      SafeCall("[WebRequestManager] onFail", [&] { info.onFail(status, request->error()); });
    }
    co_return;
  }
  // An answer runs to megabytes: it is copied out of the request and logged on a worker while
  // this task waits, so the effects keep their order and the frame does not pay for the copies.
  const auto status = static_cast<int32_t>(request->responseCode());
  const std::string etag = request->GetResponseHeader("ETag");
  // The lambda borrows request and info by reference; both stay alive in this suspended frame
  // until the worker is done.
  ferry::platform::Result<std::string> answer = co_await ferry::platform::OnWorker([&] {
    std::string text = request->text();
    Log::Info("get response from " + info.url + " " + text);
    return text;
  });
  // The worker's part can fail after a good answer: onFail then gets the server's status, 200 say,
  // with the worker's error text.
  if (!answer) {
    Log::Error("http request failed " + std::to_string(status) + " " + answer.error().text);
    if (info.onFail) SafeCall("[WebRequestManager] onFail", [&] { info.onFail(status, answer.error().text); });
    co_return;
  }
  // onAnswer comes first, so a caller knows the status and ETag when the text arrives. A 304 to
  // If-None-Match takes this path too, as answers below 400 count as success.
  if (info.options.onAnswer) SafeCall("[WebRequestManager] onAnswer", [&] { info.options.onAnswer(status, etag); });
  if (info.onSuc) SafeCall("[WebRequestManager] onSuc", [&] { info.onSuc(std::move(*answer)); });
}

ferry::platform::FrameTask WebRequestManager::InternalHttpsRequestPost(HttpsRequestInfo info) {
  Log::Info("[WebRequestManager] InternalHttpsRequestPost " + info.url + " " + info.jsonBody + " " +
            BoolText(info.DNSResolve));
  if (!info.DNSResolve) {
    // The started task takes over the callbacks and the reporting; this one ends without waiting
    // for it.
    StartCoroutine(DNSResolveUtil::PostHttpWebrequestTask(info.url, "", info.jsonBody, std::move(info.onSuc),
                                                          std::move(info.onFail), std::move(info.options)));
    co_return;
  }

  // Both outcomes of the lookup share the request; exactly one of them runs.
  auto shared = std::make_shared<HttpsRequestInfo>(std::move(info));
  // info has been moved from, so the data is now reached through shared. The callbacks are moved
  // out of that in turn, which works only because a single outcome runs.
  auto postUnchanged = [this, shared](const std::string& errorMsg) {
    Log::Warning("[WebRequestManager] ReqeustResolveHots error " + errorMsg);
    StartCoroutine(DNSResolveUtil::PostHttpWebrequestTask(shared->url, "", shared->jsonBody,
                                                          std::move(shared->onSuc), std::move(shared->onFail),
                                                          std::move(shared->options)));
  };
  const auto host = ferry::platform::UriHost(shared->url, ferry::platform::Brackets::Strip);
  if (!host) {
    // No host to look up (the bare path of an unknown game, say): the POST itself reports it.
    postUnchanged(host.error().text);
    co_return;
  }
  // Puts the address in place of the host name in the URL and passes the name along separately,
  // since TLS and the Host header still need it.
  auto postToAddress = [this, shared](int32_t, const std::string& oriHost, const IPAddress& address) {
    std::string url = ferry::platform::ReplaceAll(shared->url, oriHost, address.ToString());
    StartCoroutine(DNSResolveUtil::PostHttpWebrequestTask(url, oriHost, shared->jsonBody, std::move(shared->onSuc),
                                                          std::move(shared->onFail), std::move(shared->options)));
  };
  StartCoroutine(DNSResolveUtil::ReqeustResolveHots(*host, postToAddress, postUnchanged));
}

}  // namespace Framework::Inner
