#pragma once
// All records of the SDK, one header per family.

#include "ferry/sdk/records/account_records.h"
#include "ferry/sdk/records/ad_records.h"
#include "ferry/sdk/records/invite_records.h"
#include "ferry/sdk/records/link_records.h"
#include "ferry/sdk/records/nimbo_sdk_error.h"
#include "ferry/sdk/records/nimbo_types.h"
#include "ferry/sdk/records/player_records.h"
#include "ferry/sdk/records/realname_records.h"
#include "ferry/sdk/records/share_records.h"
