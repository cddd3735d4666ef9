/*
 * Runs one GET attempt after another until one succeeds or the attempt limit is reached. Load_IE
 * counts the attempt, sends the request that the subclass's GetRequest builds and polls it; on
 * failure LoadFailed_IE either awaits Load_IE again or reports. In both outcomes the job tells the
 * manager first and calls back second.
 */
#include "ferry/net/file_download_machine.h"

#include "ferry/platform/asset_bundle.h"
#include "ferry/platform/log.h"
#include "ferry/platform/safe_call.h"

namespace Framework::Inner {

using ferry::platform::FrameTask;
namespace Log = ferry::platform::Log;
using ferry::platform::SafeCall;
using ferry::platform::WebRequest;

namespace {

bool Succeeded(const WebRequest& r) { return r.result() == WebRequest::Result::Success; }

}  // namespace

// ---- the shared attempt loop ----

template <class Args>
FrameTask WholeResourceDownloadMachine<Args>::Load_IE() {
  Log::Info("[下载]: 开始下载：" + args->Url);
  ++requestTime;
  request = GetRequest();
  request->SendWebRequest();
  ResetCounters();
  co_await PollRequest(request);
  if (Succeeded(*request)) {
    // This copy keeps the finished request alive through the callback, whatever happens to the
    // member meanwhile.
    auto finished = request;
    OnDownloadFinished();
    if (args->SuccessHandler) SafeCall("[下载] success handler", [&] { args->SuccessHandler(finished); });
    request.reset();
    co_return;
  }
  co_await LoadFailed_IE(request);
}

template <class Args>
FrameTask WholeResourceDownloadMachine<Args>::LoadFailed_IE(std::shared_ptr<WebRequest> failed) {
  // requestTime already includes the attempt that failed: with a limit of 3, failures 1 and 2
  // repeat and failure 3 reports. A limit of 0 still allows one attempt.
  if (requestTime < args->MaxReqestTime) {
    failed.reset();
    request.reset();
    co_await Load_IE();
    co_return;
  }
  OnDownloadFinished();
  if (args->FailHandler) SafeCall("[下载] fail handler", [&] { args->FailHandler(failed); });
  // The asset-bundle job leaves the failed request for the caller to inspect later.
  if (!keepFailedRequest_) request.reset();
}

// The template bodies are visible only here, so the instantiations that the header declares extern
// must be produced here.
template class WholeResourceDownloadMachine<FileDownloadArgs>;
template class WholeResourceDownloadMachine<AssetBundleDownloadArgs>;

// ---- FileDownloadMachine ----

std::shared_ptr<WebRequest> FileDownloadMachine::GetRequest() { return WebRequest::Get(args->Url); }

// ---- AssetBundleDownloadMachine ----

std::shared_ptr<WebRequest> AssetBundleDownloadMachine::GetRequest() {
  auto r = WebRequest::Get(args->Url);
  // The handler has to be in place before Load_IE sends the returned request.
  r->SetDownloadHandler(std::make_shared<ferry::platform::DownloadHandlerAssetBundle>());
  return r;
}

}  // namespace Framework::Inner
