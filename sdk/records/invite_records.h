/*
 * Plain value records that carry invite bonuses to and from JSON, with each category holding its
 * own bonuses by value.
 */
#pragma once
// Invite campaigns: the bonuses a player can claim, grouped by category.

#include <cstdint>
#include <string>
#include <vector>

#include "ferry/sdk/records/nimbo_types.h"

namespace NimboNS {

struct NimboInviteBonus {
  std::string inviteId;
  std::string pkey;
  bool accept = false;

  // Declared because the constructor below suppresses the implicit one, and ReadSdkValue starts
  // from an empty value.
  NimboInviteBonus() = default;
  NimboInviteBonus(std::string inviteId_, std::string pkey_, bool accept_)
      : inviteId(std::move(inviteId_)), pkey(std::move(pkey_)), accept(accept_) {}
};
FERRY_JSON_RECORD(NimboInviteBonus, inviteId, pkey, accept)

struct NimboInviteBonusCategory {
  // Stored as given, not computed from bonusList: a total of 5 beside two entries stays 5.
  int64_t total = 0;
  std::vector<NimboInviteBonus> bonusList;
  std::string category;

  NimboInviteBonusCategory() = default;
  NimboInviteBonusCategory(int64_t total_, std::vector<NimboInviteBonus> bonusList_, std::string category_)
      : total(total_), bonusList(std::move(bonusList_)), category(std::move(category_)) {}
};
FERRY_JSON_RECORD(NimboInviteBonusCategory, total, bonusList, category)

}  // namespace NimboNS
