#pragma once
// The records of the hot-patch API's "/getBunble" call: the server table row, the identity read
// from the SDK, the request body and the answer. Plain data; JSON keys are the field names, and
// HotPatchReq writes its keys in declaration order (the server expects exactly this order).

#include <cstdint>
#include <string>

#include "ferry/platform/json.h"

namespace CorvelHotPatchNS {

// One row of a server table. The key is carried with the row but never sent or logged.
struct EnvInfo {
  EnvInfo() = default;
  EnvInfo(std::string cgi, std::string host, std::string secret)
      : cgi(std::move(cgi)), host(std::move(host)), secret(std::move(secret)) {}
  std::string cgi;
  std::string host;  // "https://name", no path, no trailing slash
  std::string secret;
};

struct BaseInfo {
  BaseInfo() = default;
  BaseInfo(std::string gameId, std::string pn, std::string os, std::string puid, std::string pnVersion,
           std::string distributor)
      : gameId(std::move(gameId)), pn(std::move(pn)), os(std::move(os)), puid(std::move(puid)),
        pnVersion(std::move(pnVersion)), distributor(std::move(distributor)) {}
  std::string gameId;
  std::string pn;
  std::string os;
  std::string puid;
  std::string pnVersion;
  std::string distributor;
};

struct HotPatchReq {
  int32_t timestamp = 0;
  std::string os;
  std::string gameId;
  std::string puid;
  int32_t pnVersion = 0;
  int32_t gameVresion = 0;
  std::string distributor;
  std::string pn;

  // One compact line, keys in the order above.
  std::string ToJson() const;
};
FERRY_JSON_RECORD(HotPatchReq, timestamp, os, gameId, puid, pnVersion, gameVresion, distributor, pn)

struct State {
  int32_t code = 0;  // 0: success; anything else is the server's refusal
  std::string msg;
};
FERRY_JSON_RECORD(State, code, msg)

struct HotPatchResp {
  std::string content;  // the server's hot-update configuration, as JSON text
  std::string gameVersion;
};
FERRY_JSON_RECORD(HotPatchResp, content, gameVersion)

struct HotPatchApiResult {
  State state;
  HotPatchResp data;
};
FERRY_JSON_RECORD(HotPatchApiResult, state, data)

inline std::string HotPatchReq::ToJson() const { return ferry::platform::ToJson(*this); }

}  // namespace CorvelHotPatchNS
