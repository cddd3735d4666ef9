#pragma once
// The start scene's behaviour: the 1.4 s logo, the SDK start-up through the facade, and the
// background load of the "Load" scene, whose activation waits for the SDK's first initialisation.

#include <memory>

#include "ferry/platform/engine.h"
#include "ferry/platform/ui/image.h"
#include "ferry/platform/ui/text.h"

namespace Framework::Inner {

class SplashScreen : public ferry::platform::Component {
 public:
  void OnAnimOver();
  ferry::platform::FrameTask WaitSDKCo();

  ferry::platform::Image* splashImg = nullptr;
  ferry::platform::GameObject* InitSDKFailUI = nullptr;
  ferry::platform::Text* failUIContent = nullptr;
  std::shared_ptr<ferry::platform::SceneLoadOperation> asyncOp;
  ferry::platform::GameObject* LoadingUI = nullptr;
  ferry::platform::Image* loadingFill = nullptr;
  ferry::platform::Text* loadTxt = nullptr;

 protected:
  void Start() override;

 private:
  // Step 7 of the start: the SDK's start-up through the facade.
  void StartSdk();
  // Holds step 7 back, a frame at a time, while the bridge still prepares its first calls on
  // another thread, so that this frame does not pay for them; at most kSdkPrepareWaitSeconds.
  ferry::platform::FrameTask StartSdkWhenReady();
  static constexpr double kSdkPrepareWaitSeconds = 2.0;
};

}  // namespace Framework::Inner
