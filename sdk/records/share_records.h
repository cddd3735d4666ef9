/*
 * Builds the payloads for sharing a campaign, with separate structs for different target apps,
 * plus a record of a campaign's name and time span. The WeChat, QQ, Weibo and XHS structs combine
 * three enums (campaign, medium, scene) with text and image fields; only the WeChat one nests a
 * media object, which has setters of its own. No struct checks that medium, scene and filled
 * fields fit together, so the caller has to keep them consistent.
 */
#pragma once
// Sharing to social apps and the campaign information of share and invite campaigns.
// Constructors take shareScene before mediaType; the fields (and JSON keys) have mediaType first.

#include <cstdint>
#include <string>

#include "ferry/sdk/records/nimbo_types.h"

namespace NimboNS {

// Scoped enums do not convert into each other or implicitly into int, so passing a scene where a
// medium is expected fails to compile instead of storing a wrong number.
enum class NimboAppSharedCampaignType : int32_t { share = 0, invite = 1 };
enum class NimboAppSharedMediaType : int32_t { MiniProgram = 0, Image = 1 };
enum class NimboAppSharedScene : int32_t { Session = 0, Timeline = 1, Zone = 2, superGroup = 3, weiboNormal = 4, xhs = 5 };

// Holds the fields of both media at once. Neither setter clears the other's fields: after setImage
// and then setMiniProgram all five may be filled, so start from a fresh object when changing the
// medium.
struct NimboWechatSharedMediaObject {
  std::string webPageUrl;
  std::string originId;
  std::string path;
  std::string imageData;
  std::string imageFilePath;

  // Does not touch NimboWechatSharedData::mediaType, which starts as MiniProgram; a caller sharing
  // an image has to set Image there as well.
  void setImage(std::string imageData_, std::string imageFilePath_) {
    imageData = std::move(imageData_);
    imageFilePath = std::move(imageFilePath_);
  }
  void setMiniProgram(std::string webPageUrl_, std::string originId_, std::string path_) {
    webPageUrl = std::move(webPageUrl_);
    originId = std::move(originId_);
    path = std::move(path_);
  }
};
FERRY_JSON_RECORD(NimboWechatSharedMediaObject, webPageUrl, originId, path, imageData, imageFilePath)

struct NimboWechatSharedData {
  NimboAppSharedCampaignType campaignType = NimboAppSharedCampaignType::share;
  std::string title;
  std::string description;
  std::string thumbData;
  NimboAppSharedMediaType mediaType = NimboAppSharedMediaType::MiniProgram;
  NimboAppSharedScene shareScene = NimboAppSharedScene::Session;
  NimboWechatSharedMediaObject mediaObject;

  NimboWechatSharedData() = default;
  // Arguments are taken by value and moved on, so a caller passing temporaries or std::move avoids
  // copying the strings. title_, description_ and thumbData_ share one type, so a mix-up among
  // them still compiles.
  NimboWechatSharedData(NimboAppSharedCampaignType campaignType_, std::string title_, std::string description_,
                        std::string thumbData_, NimboAppSharedScene shareScene_, NimboAppSharedMediaType mediaType_,
                        NimboWechatSharedMediaObject mediaObject_)
      : campaignType(campaignType_),
        title(std::move(title_)),
        description(std::move(description_)),
        thumbData(std::move(thumbData_)),
        mediaType(mediaType_),
        shareScene(shareScene_),
        mediaObject(std::move(mediaObject_)) {}
};
FERRY_JSON_RECORD(NimboWechatSharedData, campaignType, title, description, thumbData, mediaType, shareScene, mediaObject)

struct NimboQQSharedData {
  NimboAppSharedCampaignType campaignType = NimboAppSharedCampaignType::share;
  std::string title;
  std::string description;
  std::string targetUrl;
  NimboAppSharedMediaType mediaType = NimboAppSharedMediaType::MiniProgram;
  NimboAppSharedScene shareScene = NimboAppSharedScene::Session;
  std::string image;

  NimboQQSharedData() = default;
  // The third string here is targetUrl_, where the WeChat constructor has thumbData_, and the last
  // argument is a plain image string instead of a media object.
  NimboQQSharedData(NimboAppSharedCampaignType campaignType_, std::string title_, std::string description_,
                    std::string targetUrl_, NimboAppSharedScene shareScene_, NimboAppSharedMediaType mediaType_,
                    std::string image_)
      : campaignType(campaignType_),
        title(std::move(title_)),
        description(std::move(description_)),
        targetUrl(std::move(targetUrl_)),
        mediaType(mediaType_),
        shareScene(shareScene_),
        image(std::move(image_)) {}
};
FERRY_JSON_RECORD(NimboQQSharedData, campaignType, title, description, targetUrl, mediaType, shareScene, image)

struct NimboWeiboSharedData {
  NimboAppSharedCampaignType campaignType = NimboAppSharedCampaignType::share;
  std::string description;
  NimboAppSharedMediaType mediaType = NimboAppSharedMediaType::MiniProgram;
  // Starts as Session, not weiboNormal; code that fills the record field by field has to set the
  // scene itself.
  NimboAppSharedScene shareScene = NimboAppSharedScene::Session;
  std::string image;

  NimboWeiboSharedData() = default;
  NimboWeiboSharedData(NimboAppSharedCampaignType campaignType_, std::string description_,
                       NimboAppSharedScene shareScene_, NimboAppSharedMediaType mediaType_, std::string image_)
      : campaignType(campaignType_),
        description(std::move(description_)),
        mediaType(mediaType_),
        shareScene(shareScene_),
        image(std::move(image_)) {}
};
FERRY_JSON_RECORD(NimboWeiboSharedData, campaignType, description, mediaType, shareScene, image)

struct NimboXHSSharedData {
  NimboAppSharedCampaignType campaignType = NimboAppSharedCampaignType::share;
  std::string title;
  std::string description;
  NimboAppSharedMediaType mediaType = NimboAppSharedMediaType::MiniProgram;
  NimboAppSharedScene shareScene = NimboAppSharedScene::Session;
  std::string image;

  NimboXHSSharedData() = default;
  // Takes title_ before description_, while the Weibo constructor has no title; a call with
  // Weibo's five arguments does not compile here, because six are needed.
  NimboXHSSharedData(NimboAppSharedCampaignType campaignType_, std::string title_, std::string description_,
                     NimboAppSharedScene shareScene_, NimboAppSharedMediaType mediaType_, std::string image_)
      : campaignType(campaignType_),
        title(std::move(title_)),
        description(std::move(description_)),
        mediaType(mediaType_),
        shareScene(shareScene_),
        image(std::move(image_)) {}
};
FERRY_JSON_RECORD(NimboXHSSharedData, campaignType, title, description, mediaType, shareScene, image)

// Facebook, Instagram and Line shares carry only an image path.
struct NimboOverseaSahreData {
  std::string imgPath;

  NimboOverseaSahreData() = default;
  // Being explicit keeps a bare std::string from turning into a share record unnoticed.
  explicit NimboOverseaSahreData(std::string imgPath_) : imgPath(std::move(imgPath_)) {}
};
FERRY_JSON_RECORD(NimboOverseaSahreData, imgPath)

struct NimboAppSharedCampaignInfo {
  NimboAppSharedCampaignType campaignType = NimboAppSharedCampaignType::share;
  std::string name;
  int64_t startTime = 0;
  int64_t endTime = 0;

  NimboAppSharedCampaignInfo() = default;
  // Neither checks nor reorders the times: start 200 with end 100 is stored just so. Both are
  // int64_t, so swapped arguments still compile.
  NimboAppSharedCampaignInfo(NimboAppSharedCampaignType campaignType_, std::string name_, int64_t startTime_,
                             int64_t endTime_)
      : campaignType(campaignType_), name(std::move(name_)), startTime(startTime_), endTime(endTime_) {}
};
FERRY_JSON_RECORD(NimboAppSharedCampaignInfo, campaignType, name, startTime, endTime)

}  // namespace NimboNS
