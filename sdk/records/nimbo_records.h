#pragma once
// All records of the SDK, one header per family.

#include "sdk/records/account_records.h"
#include "sdk/records/ad_records.h"
#include "sdk/records/invite_records.h"
#include "sdk/records/link_records.h"
#include "sdk/records/nimbo_sdk_error.h"
#include "sdk/records/nimbo_types.h"
#include "sdk/records/player_records.h"
#include "sdk/records/realname_records.h"
#include "sdk/records/share_records.h"
