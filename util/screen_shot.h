#pragma once
// ScreenShot: captures what the camera on its object renders (in the camera's post-render step,
// so without the UI painted later) or the whole finished screen, and saves captures into the data
// folder under "homePic". Main thread only.
//
// Choices where the behaviour is open:
// - An armed camera capture whose rectangle is empty (truncated width or height below 1, as
//   before the first StartScreenShowRect) captures the camera's whole picture: "take a screenshot
//   without UI" before any rectangle was chosen means the whole view. The same holds for the
//   rectangle capture of the finished screen.
// - TakeScreenShotWithUI invokes successAction once the screenshot file was read and handed to the
//   gallery save; a task stopped before (a newer request, this component destroyed) never does,
//   and neither does one without a saveImageToGallry to hand the picture to.
// - A file-system error while saving a camera capture ends that capture: it is logged, the
//   texture is destroyed and processAction is dropped without being called; the frame still
//   shows the camera picture. In the tasks it is logged and ends the task.
// - The time mark starts as the time of Init, so a capture saved before any StartScreenShowRect
//   gets a real date in its name.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ferry/platform/component.h"
#include "ferry/platform/frame_task.h"
#include "ferry/platform/render/post_render_handler.h"
#include "ferry/platform/render/rect.h"
#include "ferry/platform/render/render_target.h"
#include "ferry/platform/render/texture.h"
#include "ferry/util/save_image_to_gallry.h"

class ScreenShot : public ferry::platform::Component, public ferry::platform::PostRenderHandler {
 public:
  using Clock = std::chrono::system_clock;
  // Receives the captured texture and owns it from then on.
  using TextureAction = std::function<void(std::unique_ptr<ferry::platform::Texture2D>)>;

  static inline const std::string homePic = "homePic";
  static inline const std::string kShareShotName = "ShareShot.png";
  static inline const std::string kGalleryFolder = "GLENMARSH";

  int32_t screenWidth = 0;
  int32_t screenHeight = 0;
  ferry::platform::Ref<SaveImageToGallry> saveImageToGallry;
  std::unique_ptr<ferry::platform::RenderTarget> tempRenderTexture;
  bool isNeedRender = false;
  TextureAction processAction;
  bool isNeedSaveToPersistantPath = false;
  ferry::platform::TaskHandle saveCo;
  ferry::platform::Rect tempRect;
  Clock::time_point tempTime{};

  void Init();
  void StartScreenShot(TextureAction processAction, bool isNeedSaveToPersistantPath);
  void StartScreenShowRect(ferry::platform::Rect rect, Clock::time_point timeMark, TextureAction processAction,
                           bool isNeedSaveToPersistantPath);
  void TakeScreenShotWithoutUI();
  void TakeScreenShotWithUI(std::function<void()> recoverCloseBtnAct, std::function<void()> successAction);
  // The caller starts the returned task (on any component).
  ferry::platform::FrameTask TaskScreenShotWithRectCo(ferry::platform::Rect rect, Clock::time_point timeMark);
  // Data folder / homePic / textureName + ".jpg", replacing a file there. False (logged) on an error.
  bool SavePicToPersistant(const std::vector<uint8_t>& picData, const std::string& textureName);
  // False (logged) when saveImageToGallry is not set.
  bool SaveToGallery(const std::vector<uint8_t>& imgData, const std::string& fileName);

  // The camera capture (PostRenderHandler).
  void OnRenderImage(ferry::platform::RenderTarget& src, ferry::platform::RenderTarget& dest) override;

 private:
  static ferry::platform::FrameTask WithUiSaveTask(ferry::platform::Ref<ScreenShot> self,
                                                   std::function<void()> recoverCloseBtnAct,
                                                   std::function<void()> successAction);
};
