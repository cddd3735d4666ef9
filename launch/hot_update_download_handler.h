#pragma once
// The hot-update handler that the launcher entry runs once the SDK is up.

#include "ferry/platform/frame_task.h"

namespace Framework::Inner {

class HotUpdateDownloadHandler {
 public:
  static constexpr const char* MainAssetBundleName = "NormalAsset";
  virtual ~HotUpdateDownloadHandler() = default;
  // The whole hot update, as a frame task the entry waits for.
  virtual ferry::platform::FrameTask StartHotUpdate() = 0;

 protected:
  // Code page of zip entry names.
  virtual int UnzipCodePage() const = 0;
};

}  // namespace Framework::Inner
