#pragma once
// The whole-resource jobs: one engine GET into memory, handed to the caller as the finished
// request. They neither resume nor react to app pauses; a failed attempt is repeated at once
// while the record allows more attempts.

#include <memory>

#include "net/download_args.h"
#include "net/download_machine.h"

namespace Framework::Inner {

class FileDownloadMachine : public DownloadMachine {
 public:
  explicit FileDownloadMachine(std::shared_ptr<FileDownloadArgs> args) : args(std::move(args)) {}

 protected:
  ferry::platform::FrameTask Load_IE() override;
  std::shared_ptr<ferry::platform::WebRequest> GetRequest();

 private:
  ferry::platform::FrameTask LoadFailed_IE(std::shared_ptr<ferry::platform::WebRequest> failed);

  std::shared_ptr<FileDownloadArgs> args;
};

class AssetBundleDownloadMachine : public DownloadMachine {
 public:
  explicit AssetBundleDownloadMachine(std::shared_ptr<AssetBundleDownloadArgs> args) : args(std::move(args)) {}

 protected:
  ferry::platform::FrameTask Load_IE() override;
  // A GET decoded by the engine's asset-bundle handler; a subclass may supply another request.
  virtual std::shared_ptr<ferry::platform::WebRequest> GetRequest();

 private:
  ferry::platform::FrameTask LoadFailed_IE(std::shared_ptr<ferry::platform::WebRequest> failed);

  std::shared_ptr<AssetBundleDownloadArgs> args;
};

}  // namespace Framework::Inner
