/*
 * Groups plain value records that own their strings and lists and check nothing: they hold
 * whatever a constructor or caller puts in. Apart from FunctionCallback, which holds callbacks and
 * has no JSON form here, each struct is followed by a FERRY_JSON_RECORD line naming its fields,
 * and a field added to the struct has to be added there too. Records that nest others, such as
 * SurveyInfo and NimboSDKRanking, come after the types they contain.
 */
#pragma once
// Player services: local notifications, questionnaires, ranking, cloud saves, permissions, the
// IPv4 location, scene entry banners and the remote function call's wire records.

#include <cstdint>
#include <string>
#include <vector>

#include "ferry/sdk/records/nimbo_sdk_error.h"
#include "ferry/sdk/records/nimbo_types.h"

namespace NimboNS {

struct NimboSDKLocalMsg {
  std::string title;
  std::string content;
  std::string date;
  // Date, hour and minute stay text and are not range-checked here, so an hour of "25" is stored
  // unchanged.
  std::string hour;
  std::string min;

  // Declaring the constructor below suppresses the implicit default one, so it is asked for here;
  // code that fills a record field by field needs it.
  NimboSDKLocalMsg() = default;
  NimboSDKLocalMsg(std::string title_, std::string content_, std::string date_, std::string hour_, std::string min_)
      : title(std::move(title_)),
        content(std::move(content_)),
        date(std::move(date_)),
        hour(std::move(hour_)),
        min(std::move(min_)) {}
};
FERRY_JSON_RECORD(NimboSDKLocalMsg, title, content, date, hour, min)

struct SurveyCompleteInfo {
  std::string surveyId;
  std::string answerId;

  SurveyCompleteInfo() = default;
  SurveyCompleteInfo(std::string surveyId_, std::string answerId_)
      : surveyId(std::move(surveyId_)), answerId(std::move(answerId_)) {}
};
FERRY_JSON_RECORD(SurveyCompleteInfo, surveyId, answerId)

struct SurveyInfo {
  std::string appId;
  std::string surveyId;
  std::string link;
  std::string path;
  // Held by value, so copying a SurveyInfo copies the whole list; the constructor moves its
  // argument in.
  std::vector<SurveyCompleteInfo> completedList;

  SurveyInfo() = default;
  SurveyInfo(std::string appId_, std::string surveyId_, std::string link_, std::string path_,
             std::vector<SurveyCompleteInfo> completedList_)
      : appId(std::move(appId_)),
        surveyId(std::move(surveyId_)),
        link(std::move(link_)),
        path(std::move(path_)),
        completedList(std::move(completedList_)) {}
};
FERRY_JSON_RECORD(SurveyInfo, appId, surveyId, link, path, completedList)

struct NimboSDKRankingInfo {
  std::string uid;
  // Starts at 0, so a rank of 0 cannot be told from one that was never filled in.
  int32_t rank = 0;
  int32_t level = 0;
  std::string nickname;
  std::string extraData;

  // Only declared here: the body stands below the FERRY_JSON_RECORD lines, so the field list is
  // known where ToJson uses it.
  std::string ToString() const;  // its own JSON text
};
FERRY_JSON_RECORD(NimboSDKRankingInfo, uid, rank, level, nickname, extraData)

// userInfo is the requesting player's own entry, rankList one page of entries.
struct NimboSDKRanking {
  NimboSDKRankingInfo userInfo;
  std::vector<NimboSDKRankingInfo> rankList;

  std::string ToString() const;  // its own JSON text
};
FERRY_JSON_RECORD(NimboSDKRanking, userInfo, rankList)

inline std::string NimboSDKRankingInfo::ToString() const { return ferry::platform::ToJson(*this); }
inline std::string NimboSDKRanking::ToString() const { return ferry::platform::ToJson(*this); }

struct NimboSDKCloudCache {
  // A default record has version 0 and empty data; no separate flag says that there is no save.
  int64_t fileVersion = 0;
  std::string fileData;

  NimboSDKCloudCache() = default;
  NimboSDKCloudCache(int64_t fileVersion_, std::string fileData_) : fileVersion(fileVersion_), fileData(std::move(fileData_)) {}
};
FERRY_JSON_RECORD(NimboSDKCloudCache, fileVersion, fileData)

struct NimboPermissionsInfo {
  std::string purposeTitle;
  std::string permissionName;

  NimboPermissionsInfo() = default;
  NimboPermissionsInfo(std::string purposeTitle_, std::string permissionName_)
      : purposeTitle(std::move(purposeTitle_)), permissionName(std::move(permissionName_)) {}
};
FERRY_JSON_RECORD(NimboPermissionsInfo, purposeTitle, permissionName)

struct NimboIPv4Info {
  std::string ip;
  std::string country;
  std::string countryCode;
  std::string countryChinese;
  std::string region;
  std::string city;
  std::string isp;

  NimboIPv4Info() = default;
  // Seven strings in a row: swapping, say, countryCode_ and countryChinese_ still compiles, so
  // match the order of the fields.
  NimboIPv4Info(std::string ip_, std::string country_, std::string countryCode_, std::string countryChinese_,
                std::string region_, std::string city_, std::string isp_)
      : ip(std::move(ip_)),
        country(std::move(country_)),
        countryCode(std::move(countryCode_)),
        countryChinese(std::move(countryChinese_)),
        region(std::move(region_)),
        city(std::move(city_)),
        isp(std::move(isp_)) {}
};
FERRY_JSON_RECORD(NimboIPv4Info, ip, country, countryCode, countryChinese, region, city, isp)

// An entry banner: title, text, button label, image and link, and whether to show it.
struct SceneEntryInfo {
  std::string title;
  std::string content;
  std::string button;
  std::string imgLink;
  std::string link;
  // False by default, so a banner that was never filled in is not marked for showing.
  bool show = false;
};
FERRY_JSON_RECORD(SceneEntryInfo, title, content, button, imgLink, link, show)

// The two callbacks of one outstanding remote function call.
struct FunctionCallback {
  StringCallback successCallback;
  ErrorCallback failedCallback;
};

struct CallFunctionSuccessResponse {
  std::string callId;
  std::string response;
};
FERRY_JSON_RECORD(CallFunctionSuccessResponse, callId, response)

// error holds a NimboSDKError as JSON text.
struct CallFunctionFailedResponse {
  std::string callId;
  // JSON inside JSON: reading this record yields a string that has to be parsed a second time. An
  // empty error object would be the two characters {} in this string, not a nested object.
  std::string error;
};
FERRY_JSON_RECORD(CallFunctionFailedResponse, callId, error)

}  // namespace NimboNS
