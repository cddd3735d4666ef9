/*
 * Captures pictures by three routes. StartScreenShot and its relatives only arm a request, which
 * the next OnRenderImage carries out once from the camera picture. TakeScreenShotWithUI runs a
 * task that has the render system write a file, waits for it and passes its bytes to the gallery.
 * TaskScreenShotWithRectCo reads the finished screen at the end of a frame. The armed request
 * lives in the public fields, so a later call replaces one not yet rendered.
 */
#include "ferry/util/screen_shot.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "ferry/platform/application.h"
#include "ferry/platform/game_object.h"
#include "ferry/platform/log.h"
#include "ferry/platform/render/camera.h"
#include "ferry/platform/render/graphics.h"
#include "ferry/platform/render/render_system.h"

using ferry::platform::FrameTask;
namespace Log = ferry::platform::Log;
using ferry::platform::Rect;
using ferry::platform::RenderTarget;
using ferry::platform::Texture2D;
using ferry::platform::TextureFormat;
namespace fs = std::filesystem;

namespace {

// The rectangle a capture reads: the given one, or the whole width x height when it is empty.
Rect CaptureArea(Rect rect, int width, int height) {
  // Sizes are truncated as the texture's will be: a width of 0.9 becomes 0 and selects the whole
  // picture, while 1.5 is kept and gives one pixel column.
  if (static_cast<int>(rect.width) < 1 || static_cast<int>(rect.height) < 1)
    return {0, 0, static_cast<float>(width), static_cast<float>(height)};
  return rect;
}

bool SaveToHomePic(const std::vector<uint8_t>& picData, const std::string& textureName) {
  fs::path folder = fs::path(ferry::platform::Application::persistentDataPath()) / ScreenShot::homePic;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    Log::Error("ScreenShot.SavePicToPersistant: could not create " + folder.string() + ": " + ec.message());
    return false;
  }
  if (std::string error = WriteImageFile((folder / (textureName + ".jpg")).string(), picData); !error.empty()) {
    Log::Error("ScreenShot.SavePicToPersistant: " + error);
    return false;
  }
  return true;
}

}  // namespace

void ScreenShot::Init() {
  ferry::platform::Camera* camera = gameObject() ? gameObject()->GetComponent<ferry::platform::Camera>() : nullptr;
  if (camera) {
    screenWidth = camera->pixelWidth();
    screenHeight = camera->pixelHeight();
  } else {
    Log::Warning("ScreenShot.Init: no camera on " + (gameObject() ? gameObject()->name() : std::string("?")) +
                 "; the screen size is used");
    screenWidth = ferry::platform::Application::screenWidth();
    screenHeight = ferry::platform::Application::screenHeight();
    // The display of the render system, when there is one, overrides the application's size.
    if (auto* rs = ferry::platform::RenderSystem::Current()) {
      screenWidth = rs->display().width();
      screenHeight = rs->display().height();
    }
  }
  isNeedRender = false;
  // The capture target keeps the size found here; a later change of the camera's size needs
  // another Init.
  tempRenderTexture = std::make_unique<RenderTarget>(screenWidth, screenHeight, false);
  // Only an unset time is filled in, so an Init that runs late, from OnRenderImage, keeps the mark
  // given to StartScreenShowRect.
  if (tempTime == Clock::time_point{}) tempTime = SaveImageToGallry::Now();
}

void ScreenShot::StartScreenShot(TextureAction action, bool saveToPersistantPath) {
  processAction = std::move(action);
  isNeedRender = true;
  isNeedSaveToPersistantPath = saveToPersistantPath;
}

void ScreenShot::StartScreenShowRect(Rect rect, Clock::time_point timeMark, TextureAction action,
                                     bool saveToPersistantPath) {
  // The rectangle and the time stay set after the capture, so later calls to StartScreenShot alone
  // reuse them.
  tempRect = rect;
  tempTime = timeMark;
  StartScreenShot(std::move(action), saveToPersistantPath);
}

// With no action the picture is only saved, using the last rectangle and time mark.
void ScreenShot::TakeScreenShotWithoutUI() { StartScreenShot(nullptr, true); }

void ScreenShot::OnRenderImage(RenderTarget& src, RenderTarget& dest) {
  if (isNeedRender) {
    // Cleared first, so one request gives one capture however many frames follow.
    isNeedRender = false;
    if (!tempRenderTexture) {
      Log::Warning("ScreenShot: captured before Init; initialising now");
      Init();
    }
    Rect area = CaptureArea(tempRect, tempRenderTexture->width(), tempRenderTexture->height());
    auto texture = std::make_unique<Texture2D>(static_cast<int>(area.width), static_cast<int>(area.height),
                                               TextureFormat::RGB24, false);
    // The area is measured against tempRenderTexture, so the picture is copied there and that
    // target made active before the pixels are read.
    ferry::platform::Graphics::Blit(src, *tempRenderTexture);
    RenderTarget::SetActive(tempRenderTexture.get());
    texture->ReadPixels(area, 0, 0);
    RenderTarget::SetActive(nullptr);
    // Starts true so that a capture which need not be saved still reaches the action.
    bool saved = true;
    if (isNeedSaveToPersistantPath)
      saved = SavePicToPersistant(texture->EncodeToJPG(), SaveImageToGallry::TimeMark(tempTime) + "_0");
    // The action is moved out and the field cleared before the call, so an action that arms
    // another capture does not have its new request wiped.
    TextureAction action = std::move(processAction);
    processAction = nullptr;
    if (saved && action) action(std::move(texture));
  }
  // Runs on each call, with or without a capture, because dest must receive the picture.
  ferry::platform::Graphics::Blit(src, dest);
}

void ScreenShot::TakeScreenShotWithUI(std::function<void()> recoverCloseBtnAct, std::function<void()> successAction) {
  // Both tasks would use the same file, so the earlier one is stopped before it can pick up or
  // delete the newer one's picture.
  if (saveCo.Running()) StopCoroutine(saveCo);
  saveCo = StartCoroutine(WithUiSaveTask(this, std::move(recoverCloseBtnAct), std::move(successAction)));
}

FrameTask ScreenShot::WithUiSaveTask(ferry::platform::Ref<ScreenShot> self, std::function<void()> recoverCloseBtnAct,
                                     std::function<void()> successAction) {
  const std::string path = (fs::path(ferry::platform::Application::persistentDataPath()) / kShareShotName).string();
  std::error_code ec;
  // A file left from an earlier shot would satisfy the wait below at once and be saved as the new
  // picture.
  if (fs::exists(path, ec)) fs::remove(path, ec);
  if (ec) {
    Log::Error("ScreenShot: could not delete " + path + ": " + ec.message());
    co_return;
  }
  co_await ferry::platform::NextFrame{};

  if (auto* rs = ferry::platform::RenderSystem::Current()) {
    rs->CaptureScreenshot(kShareShotName);
  } else {
    Log::Error("CaptureScreenshot: no render system is installed");
  }
  Log::Info("成功存到本地");
  co_await ferry::platform::NextFrame{};

  // Called before the wait for the file, so the caller's button does not depend on how soon the
  // file appears.
  if (recoverCloseBtnAct) recoverCloseBtnAct();
  while (!fs::exists(path, ec)) {
    Log::Info("不存在文件" + path);
    co_await ferry::platform::NextFrame{};
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Log::Error("ScreenShot: could not read " + path);
    co_return;
  }
  // Stream buffer iterators copy raw bytes; formatted extraction would skip whitespace values.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ScreenShot* s = self.get();
  // The component may have gone during the waits, so the reference is resolved only now. The order
  // of the tests matters: without a component, or when the gallery refuses, successAction is not
  // called.
  if (s && s->SaveToGallery(bytes, kShareShotName) && successAction) successAction();
}

FrameTask ScreenShot::TaskScreenShotWithRectCo(Rect rect, Clock::time_point timeMark) {
  auto* rs = ferry::platform::RenderSystem::Current();
  Rect area = rs ? CaptureArea(rect, rs->screen().width(), rs->screen().height()) : rect;
  auto texture = std::make_unique<Texture2D>(static_cast<int>(area.width), static_cast<int>(area.height),
                                             TextureFormat::RGB24, false);
  // The read must wait until the frame is finished, UI included.
  co_await ferry::platform::WaitForEndOfFrame{};

  // The active target is remembered and put back, so rendering code that relies on it is not
  // disturbed; null selects the screen for the read.
  RenderTarget* active = RenderTarget::active();
  RenderTarget::SetActive(nullptr);
  texture->ReadPixels(area, 0, 0, false);
  RenderTarget::SetActive(active);
  texture->Apply();
  std::vector<uint8_t> png = texture->EncodeToPNG();
  // The encoded bytes are a separate copy, so the texture is released before the file is written.
  texture.reset();
  if (!SaveToHomePic(png, SaveImageToGallry::TimeMark(timeMark))) co_return;
  co_await ferry::platform::NextFrame{};
}

bool ScreenShot::SavePicToPersistant(const std::vector<uint8_t>& picData, const std::string& textureName) {
  return SaveToHomePic(picData, textureName);
}

bool ScreenShot::SaveToGallery(const std::vector<uint8_t>& imgData, const std::string& /*fileName*/) {
  SaveImageToGallry* gallery = saveImageToGallry.get();
  if (!gallery) {
    Log::Warning("ScreenShot.SaveToGallery: saveImageToGallry is not set; the picture is not saved");
    return false;
  }
  // This only starts the save on the gallery component, so true means handed over, not written.
  // The task names the file by time, which is why fileName goes unused.
  gallery->SaveToAndroid(imgData, kGalleryFolder);
  return true;
}
