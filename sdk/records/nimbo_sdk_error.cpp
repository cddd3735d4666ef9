/*
 * Converts an SDK error to log text and to and from JSON. Writing emits all six keys, with null
 * for an absent text; reading accepts null and missing keys alike, so an error survives the round
 * trip.
 */
#include "ferry/sdk/records/nimbo_sdk_error.h"

namespace NimboNS {
namespace {
using ferry::platform::Json;

void WriteText(Json& j, const char* key, const std::optional<std::string>& v) {
  if (v) j[key] = *v;
  else j[key] = nullptr;
}
// Leaves v untouched when the key is missing or null, so a reused target keeps its old text. A
// value of another type throws.
void ReadText(const Json& j, const char* key, std::optional<std::string>& v) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  v = it->get<std::string>();
}
void ReadInt(const Json& j, const char* key, int32_t& v) {
  auto it = j.find(key);
  // The null check matters: converting null to a number would throw.
  if (it != j.end() && !it->is_null()) it->get_to(v);
}
}  // namespace

NimboSDKError::NimboSDKError(std::optional<std::string> errorDomain_, int32_t domainCode_,
                             std::optional<std::string> domainMessage_, int32_t clientCode_,
                             std::optional<std::string> clientMessage_, std::optional<std::string> exception_)
    : errorDomain(std::move(errorDomain_)),
      domainCode(domainCode_),
      domainMessage(std::move(domainMessage_)),
      clientCode(clientCode_),
      clientMessage(std::move(clientMessage_)),
      exception(std::move(exception_)) {}

std::string NimboSDKError::ToString() const {
  std::string s = "{errorDomain=" + errorDomain.value_or("") + ",domainCode=" + std::to_string(domainCode);
  if (domainMessage) s += ", domainMessage=" + *domainMessage;
  // The client code appears only beside a client message: clientCode 7 without one is left out.
  // With just domain D and code 5 the text is "{errorDomain=D,domainCode=5}".
  if (clientMessage) s += ", clientCode=" + std::to_string(clientCode) + ", clientMessage=" + *clientMessage;
  if (exception) s += ", exception=" + *exception;
  return s + "}";
}

void to_json(Json& j, const NimboSDKError& e) {
  j = Json::object();
  WriteText(j, "errorDomain", e.errorDomain);
  j["domainCode"] = e.domainCode;
  WriteText(j, "domainMessage", e.domainMessage);
  j["clientCode"] = e.clientCode;
  WriteText(j, "clientMessage", e.clientMessage);
  WriteText(j, "exception", e.exception);
}

void from_json(const Json& j, NimboSDKError& e) {
  // Without this check an array or number would pass as an error with default fields, since find()
  // on a non-object finds nothing.
  if (!j.is_object()) throw nlohmann::detail::type_error::create(302, "expected an object for NimboSDKError", &j);
  ReadText(j, "errorDomain", e.errorDomain);
  ReadInt(j, "domainCode", e.domainCode);
  ReadText(j, "domainMessage", e.domainMessage);
  ReadInt(j, "clientCode", e.clientCode);
  ReadText(j, "clientMessage", e.clientMessage);
  ReadText(j, "exception", e.exception);
}

}  // namespace NimboNS
