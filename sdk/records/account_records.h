#pragma once
// Login state and the results of start-up, login and session operations.
//
// The session token inside NimboSdkAccessToken is a secret of the player's: it is passed on, never
// logged. The records' text forms are their type names for that reason.

#include <cstdint>
#include <string>
#include <vector>

#include "ferry/sdk/records/nimbo_types.h"

namespace NimboNS {

enum class AccountType : int32_t {
  UNKNOWN = 0,
  DEVICE = 1,
  IOS_GAME_CENTER = 2,
  GOOGLE_PLAY_GAME = 3,
  FACEBOOK = 4,
  WE_CHAT = 5,
  MOBILE = 6,
  EMAIL = 7,
  VISITOR = 8,
  TAPTAP = 9,
};

struct NimboSdkThirdPartyAccount {
  AccountType accountType = AccountType::UNKNOWN;
  std::string id;

  NimboSdkThirdPartyAccount() = default;
  NimboSdkThirdPartyAccount(AccountType accountType_, std::string id_) : accountType(accountType_), id(std::move(id_)) {}
};
FERRY_JSON_RECORD(NimboSdkThirdPartyAccount, accountType, id)

struct NimboSdkLinkedAccount {
  std::vector<NimboSdkThirdPartyAccount> accounts;

  NimboSdkLinkedAccount() = default;
  explicit NimboSdkLinkedAccount(std::vector<NimboSdkThirdPartyAccount> accounts_) : accounts(std::move(accounts_)) {}
};
FERRY_JSON_RECORD(NimboSdkLinkedAccount, accounts)

struct NimboSdkAccessToken {
  std::string accountID;
  std::string sessionToken;
  NimboSdkLinkedAccount linkedAccount;
  std::string lastLoginTimestamp;
  std::string currentNickName;

  NimboSdkAccessToken() = default;
  // The linked accounts come last here, unlike the field order.
  NimboSdkAccessToken(std::string accountID_, std::string sessionToken_, std::string lastLoginTimestamp_,
                      std::string currentNickName_, NimboSdkLinkedAccount linkedAccount_)
      : accountID(std::move(accountID_)),
        sessionToken(std::move(sessionToken_)),
        linkedAccount(std::move(linkedAccount_)),
        lastLoginTimestamp(std::move(lastLoginTimestamp_)),
        currentNickName(std::move(currentNickName_)) {}

  std::string ToString() const { return "NimboNS.NimboSdkAccessToken"; }
};
FERRY_JSON_RECORD(NimboSdkAccessToken, accountID, sessionToken, linkedAccount, lastLoginTimestamp, currentNickName)

struct LoginSuccessResult {
  NimboSdkAccessToken accessToken;

  LoginSuccessResult() = default;
  explicit LoginSuccessResult(NimboSdkAccessToken accessToken_) : accessToken(std::move(accessToken_)) {}

  std::string ToString() const { return "NimboNS.LoginSuccessResult"; }
};
FERRY_JSON_RECORD(LoginSuccessResult, accessToken)

// Marks a successful initialisation.
struct InitSuccessResult {};
NIMBO_JSON_EMPTY_RECORD(InitSuccessResult)

// Marks that a verification code was sent.
struct FetchSuccessResult {};
NIMBO_JSON_EMPTY_RECORD(FetchSuccessResult)

// Marks a valid session token.
struct VerifySuccessResult {};
NIMBO_JSON_EMPTY_RECORD(VerifySuccessResult)

}  // namespace NimboNS
