#pragma once
// Ads: banner and native-ad positions, the ad information of ad events, and the three listener
// interfaces the dispatcher calls from the SDK's ad messages.

#include <cstdint>
#include <string>

#include "ferry/sdk/records/nimbo_types.h"

namespace NimboNS {

enum class BannerADPosition : int32_t { bottomCenter = 0, topCenter = 1 };
enum class SDKNavtiveAdPosition : int32_t { bottomCenter = 0, topCenter = 1 };

// The ad network and unit that served an ad event.
struct NimboAdInfo {
  std::string networkType;
  std::string adUnitId;
  std::string placementId;

  NimboAdInfo() = default;
  NimboAdInfo(std::string networkType_, std::string adUnitId_, std::string placementId_)
      : networkType(std::move(networkType_)), adUnitId(std::move(adUnitId_)), placementId(std::move(placementId_)) {}
};
FERRY_JSON_RECORD(NimboAdInfo, networkType, adUnitId, placementId)

// A gameEntry is the game's own name for the place that asked for the ad; it comes back unchanged.
class NimboRewardedVideoListener {
 public:
  virtual ~NimboRewardedVideoListener() = default;
  virtual void onRewardedVideoStarted(const std::string& gameEntry, const NimboAdInfo& adInfo) = 0;
  virtual void onRewardedVideoPlaybackError(const std::string& gameEntry, int32_t errorCode, const std::string& msg) = 0;
  virtual void onRewardedVideoClicked(const std::string& gameEntry, const NimboAdInfo& adInfo) = 0;
  virtual void onRewardedVideoClosed(const std::string& gameEntry, const NimboAdInfo& adInfo) = 0;
  virtual void onRewardedVideoCompleted(const std::string& gameEntry, const NimboAdInfo& adInfo) = 0;
};

class NimboInterstitialAdListener {
 public:
  virtual ~NimboInterstitialAdListener() = default;
  virtual void onInterstitialShown(const std::string& gameEntry, const NimboAdInfo& adInfo) = 0;
  virtual void onInterstitialClicked(const std::string& gameEntry, const NimboAdInfo& adInfo) = 0;
  virtual void onInterstitialDismissed(const std::string& gameEntry, const NimboAdInfo& adInfo) = 0;
};

class NimboNativeAdListener {
 public:
  virtual ~NimboNativeAdListener() = default;
  virtual void onNativeAdDidShown(const std::string& gameEntry) = 0;
  virtual void onNativeAdDismissed(const std::string& gameEntry) = 0;
  virtual void onNativeAdClicked(const std::string& gameEntry) = 0;
};

}  // namespace NimboNS
