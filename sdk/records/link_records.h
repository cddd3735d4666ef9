/*
 * Empty marker types, one per link method, so that each result has its own JSON overloads. Content
 * is ignored when reading: {"a":1} is accepted like {}, while null or an array throws type_error
 * 302.
 */
#pragma once
// Account linking results: each only marks that its link succeeded.

#include "ferry/sdk/records/nimbo_types.h"

namespace NimboNS {

struct NimboSDKLinkWithGameCenterResult {};
NIMBO_JSON_EMPTY_RECORD(NimboSDKLinkWithGameCenterResult)
struct NimboSDKLinkWithGoogleResult {};
NIMBO_JSON_EMPTY_RECORD(NimboSDKLinkWithGoogleResult)
struct NimboSDKLinkWithFacebookResult {};
NIMBO_JSON_EMPTY_RECORD(NimboSDKLinkWithFacebookResult)
struct NimboSDKLinkWithWeChatResult {};
NIMBO_JSON_EMPTY_RECORD(NimboSDKLinkWithWeChatResult)
struct NimboSDKLinkWithEmailResult {};
NIMBO_JSON_EMPTY_RECORD(NimboSDKLinkWithEmailResult)
struct NimboSDKLinkWithMobileResult {};
NIMBO_JSON_EMPTY_RECORD(NimboSDKLinkWithMobileResult)

}  // namespace NimboNS
