#pragma once
// The whole-resource jobs: one engine GET into memory, handed to the caller as the finished
// request. They neither resume nor react to app pauses; a failed attempt is repeated at once
// while the record allows more attempts.

#include <memory>

#include "ferry/net/download_args.h"
#include "ferry/net/download_machine.h"

namespace Framework::Inner {

// The attempt loop both jobs share. Args: a record with Url, MaxReqestTime and the two request
// callbacks.
template <class Args>
class WholeResourceDownloadMachine : public DownloadMachine {
 protected:
  // keepFailedRequest: after the fail callback the failed request stays with the job.
  WholeResourceDownloadMachine(std::shared_ptr<Args> args, bool keepFailedRequest)
      : args(std::move(args)), keepFailedRequest_(keepFailedRequest) {}

  ferry::platform::FrameTask Load_IE() override;
  virtual std::shared_ptr<ferry::platform::WebRequest> GetRequest() = 0;

  std::shared_ptr<Args> args;

 private:
  ferry::platform::FrameTask LoadFailed_IE(std::shared_ptr<ferry::platform::WebRequest> failed);

  const bool keepFailedRequest_;
};

extern template class WholeResourceDownloadMachine<FileDownloadArgs>;
extern template class WholeResourceDownloadMachine<AssetBundleDownloadArgs>;

class FileDownloadMachine : public WholeResourceDownloadMachine<FileDownloadArgs> {
 public:
  explicit FileDownloadMachine(std::shared_ptr<FileDownloadArgs> args)
      : WholeResourceDownloadMachine(std::move(args), false) {}

 protected:
  std::shared_ptr<ferry::platform::WebRequest> GetRequest() override;
};

class AssetBundleDownloadMachine : public WholeResourceDownloadMachine<AssetBundleDownloadArgs> {
 public:
  explicit AssetBundleDownloadMachine(std::shared_ptr<AssetBundleDownloadArgs> args)
      : WholeResourceDownloadMachine(std::move(args), true) {}

 protected:
  // A GET decoded by the engine's asset-bundle handler; a subclass may supply another request.
  std::shared_ptr<ferry::platform::WebRequest> GetRequest() override;
};

}  // namespace Framework::Inner
