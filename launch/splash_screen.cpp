/*
 * Plays the logo while two things run beside it: the SDK start-up and the load of the "Load"
 * scene, held back by allowSceneActivation. When the logo's sequence ends, OnAnimOver starts
 * WaitSDKCo, which polls GlobalSDKAdapter::IsInit and then lets the loaded scene in. The SDK's
 * callback in StartSdk just shows the failure panel and does not end that polling.
 */
#include "ferry/launch/splash_screen.h"

#include "ferry/platform/ui/tweens.h"
#include "ferry/sdk/bridge/nimbo_sdk.h"
#include "ferry/sdk/facade/global_sdk_adapter.h"

namespace Framework::Inner {

using namespace ferry::platform;
using Framework::Adapter::GlobalSDK::GlobalSDKAdapter;

namespace {
template <class T>
T* At(GameObject* root, std::string_view path) {
  GameObject* o = root->Find(path);
  return o ? o->GetComponent<T>() : nullptr;
}
}  // namespace

void SplashScreen::Start() {
  GameObject* root = gameObject();
  splashImg = At<Image>(root, "Splash");
  InitSDKFailUI = root->Find("InitFailUI");
  failUIContent = At<Text>(root, "InitFailUI/Bottom/Content");
  LoadingUI = root->Find("LoadingUI");
  loadingFill = LoadingUI ? At<Image>(LoadingUI, "bottom/fill") : nullptr;
  loadTxt = At<Text>(root, "LoadingUI/txt");

  Ref<SplashScreen> self(this);
  if (splashImg) {
    splashImg->color = Color{1, 1, 1, 0.3f};
    splashImg->gameObject()->localScale = {0.75f, 0.75f, 0.75f};
    ScaleTo(splashImg->gameObject(), 1.0f, 0.5);
  }
  if (loadTxt) loadTxt->text = "Loading......";
  if (LoadingUI) LoadingUI->SetActive(false);
  if (splashImg) {
    auto seq = Sequence::Create();
    // 0.5 + 0.4 + 0.5 s; the middle fade goes from 1 to 1 and so simply holds the logo.
    seq->Append(FadeTo(splashImg, 1.0f, 0.5)).Append(FadeTo(splashImg, 1.0f, 0.4)).Append(FadeTo(splashImg, 0.0f, 0.5));
    seq->OnComplete([self] {
      if (self) self->OnAnimOver();
    });
  } else {
    // Without a logo no sequence would ever call OnAnimOver, and the wait for the SDK would not
    // begin.
    OnAnimOver();
  }
  if (InitSDKFailUI) InitSDKFailUI->SetActive(false);
  asyncOp = Engine::Get().LoadSceneAsync("Load");
  if (asyncOp) asyncOp->allowSceneActivation = false;
  if (NimboNS::NimboSdk::IsReady()) {
    StartSdk();
  } else {
    StartCoroutine(StartSdkWhenReady());
  }
}

void SplashScreen::StartSdk() {
  Ref<SplashScreen> self(this);
  GlobalSDKAdapter::ProcessInSplashScreenStart([self] {
    if (!self) return;
    if (self->InitSDKFailUI) self->InitSDKFailUI->SetActive(true);
    if (self->failUIContent) self->failUIContent->text = "初始化SDK失败，请尝试重启游戏";
  });
}

FrameTask SplashScreen::StartSdkWhenReady() {
  const double until = Engine::Get().time() + kSdkPrepareWaitSeconds;
  while (!NimboNS::NimboSdk::IsReady() && Engine::Get().time() < until) co_await NextFrame();
  // Reached on time-out as well, so a bridge that is not ready delays the start but does not
  // cancel it.
  StartSdk();
}

void SplashScreen::OnAnimOver() { StartCoroutine(WaitSDKCo()); }

FrameTask SplashScreen::WaitSDKCo() {
  if (LoadingUI) LoadingUI->SetActive(true);
  // The fill runs on a timer, not on real progress, and rests at 0.9 until the scene changes.
  if (loadingFill) FillTo(loadingFill, 0.9f, 2.5);
  while (true) {
    if (GlobalSDKAdapter::IsInit) {
      if (asyncOp) asyncOp->allowSceneActivation = true;
      co_return;
    }
    co_await NextFrame();
  }
}

}  // namespace Framework::Inner
