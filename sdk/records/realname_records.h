/*
 * Pairs three status enums with the records that report them. In each such record the status
 * starts at the enum's 0 value, so an unfilled record reads as not authenticated or normal.
 * Nothing here derives a status from the times or amounts beside it; whoever fills the record sets
 * both.
 */
#pragma once
// Real-name registration and anti-addiction: identity status, play-time heartbeat, payment limits.

#include <cstdint>
#include <string>

#include "ferry/sdk/records/nimbo_types.h"

namespace NimboNS {

// Explicit numbers keep an inserted enumerator from renumbering the rest. The type can hold any
// int32_t, such as 5, so a switch over it needs a default.
enum class NimboSDKRealnameStatus : int32_t {
  NimboSDKRealnameStatusNotAuthentication = 0,
  NimboSDKRealnameStatusVerifying = 1,
  NimboSDKRealnameStatusVerified = 2,
  NimboSDKRealnameStatusVerifyFailed = 3,
  NimboSDKRealnameStatusVerifyFailedThreeTimes = 4,
};

enum class NimboSDKRealnameHeartBeatStatus : int32_t { normal = 0, addictionPrevent = 1 };

enum class NimboSDKRealnamePaymentStatus : int32_t {
  normal = 0,
  forbiddenUserUnderEight = 1,
  forbiddenAmountExceedLimit = 2,
  forbiddenOnceExceedLimit = 3,
};

struct NimboSDKIdCardInfo {
  std::string birthday;

  NimboSDKIdCardInfo() = default;
  explicit NimboSDKIdCardInfo(std::string birthday_) : birthday(std::move(birthday_)) {}
};
FERRY_JSON_RECORD(NimboSDKIdCardInfo, birthday)

struct NimboSDKRealnameInfo {
  NimboSDKRealnameStatus status = NimboSDKRealnameStatus::NimboSDKRealnameStatusNotAuthentication;
  std::string birthday;

  NimboSDKRealnameInfo() = default;
  // Fills birthday with "0000-00-00", while the default constructor leaves it empty, so a test for
  // a missing birthday has to cover both.
  explicit NimboSDKRealnameInfo(NimboSDKRealnameStatus status_) : status(status_), birthday("0000-00-00") {}
  NimboSDKRealnameInfo(NimboSDKRealnameStatus status_, std::string birthday_)
      : status(status_), birthday(std::move(birthday_)) {}
};
FERRY_JSON_RECORD(NimboSDKRealnameInfo, status, birthday)

// Today's play time and the identity's play time over all games, in milliseconds.
struct NimboSDKRealnameHeartBeat {
  // The width matters in milliseconds: an int32_t would overflow after about 24.8 days
  // (2,147,483,647 ms).
  int64_t totalTime_ms = 0;
  int64_t totalTimeIdCard_ms = 0;
  NimboSDKRealnameHeartBeatStatus status = NimboSDKRealnameHeartBeatStatus::normal;
};
FERRY_JSON_RECORD(NimboSDKRealnameHeartBeat, totalTime_ms, totalTimeIdCard_ms, status)

struct NimboSDKRealnamePaidAmountInfo {
  int64_t queryAmount = 0;
  int64_t rechargeAmount = 0;
  NimboSDKRealnamePaymentStatus status = NimboSDKRealnamePaymentStatus::normal;
};
FERRY_JSON_RECORD(NimboSDKRealnamePaidAmountInfo, queryAmount, rechargeAmount, status)

}  // namespace NimboNS
