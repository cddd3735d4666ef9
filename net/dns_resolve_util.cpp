/*
 * Keeps one process-wide resolver configuration and runs the lookups and POSTs beside it. Both
 * loaders pass the file's text to ParseAndStore and fall back to ResetToFailure, after which the
 * mode getters answer Disable. ReqeustResolveHots joins the current query prefix and the host,
 * sends the request and lets ReadDnsAnswer pick the address. GetHostIPAddress does its blocking
 * work on a worker and posts the result to the engine, because neither the lookup object nor the
 * stored configuration has a lock.
 */
#include "ferry/net/dns_resolve_util.h"

#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <utility>

#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/format.h"
#include "ferry/platform/json.h"
#include "ferry/platform/log.h"
#include "ferry/platform/net/http_client.h"
#include "ferry/platform/safe_call.h"
#include "ferry/platform/uri.h"
#include "ferry/platform/web_request.h"
#include "ferry/platform/worker_pool.h"
#include "ferry/util/file_system/file_system_manager.h"

namespace Framework::Inner {
namespace {

using ferry::platform::BoolText;
using ferry::platform::Json;
using ferry::platform::Result;
namespace Log = ferry::platform::Log;
using ferry::platform::SafeCall;
using ferry::platform::WebRequest;

// StartUp makes QuerySchem answer with the deployment setting. Loaded and Reset both use the
// stored configuration, which after a reset holds nothing but defaults.
enum class ConfigState { StartUp, Loaded, Reset };

struct Stored {
  ConfigState state = ConfigState::StartUp;
  DNSResolveUtil::Config config;
};

Stored& State() {
  static Stored s;
  return s;
}

// The text a JSON value stands for: strings as they are, booleans as "True"/"False", numbers as
// written.
std::string ValueText(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return BoolText(v.get<bool>());
  // The empty text then reads as false in TextToBool and as no number in TextToInt32, so a null in
  // the file acts as "off" or 0.
  if (v.is_null()) return {};
  return v.dump();
}

// The spelling must match exactly: "TRUE", "1" and " true" all read as false.
bool TextToBool(const std::string& text) { return text == "True" || text == "true"; }

// A decimal int32 with an optional sign, blanks around it allowed.
std::optional<int32_t> TextToInt32(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // std::from_chars takes a minus sign but no plus sign, so "+5" would fail without this step.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The test of end refuses trailing characters: "12a" stops at the "a". A value such as
  // 2147483648 comes back with an error in ec instead.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// JSON integers, integral floats and numeric strings convert; nothing else does.
std::optional<int32_t> ToInt32(const Json& v) {
  if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    // Has to look at the unsigned value itself: 18446744073709551615 read as int64 becomes -1 and
    // would pass the range test below.
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
      return std::nullopt;
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(n);
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // 1.0 passes and 1.5 does not; NaN fails too, since it is unequal to itself. The range is
    // tested before the cast because casting an out-of-range double to an integer is undefined.
    if (std::trunc(d) != d || d < std::numeric_limits<int32_t>::min() || d > std::numeric_limits<int32_t>::max())
      return std::nullopt;
    return static_cast<int32_t>(d);
  }
  if (v.is_string()) return TextToInt32(v.get<std::string>());
  return std::nullopt;
}

// The configuration address as the engine web request takes it: package folders give a plain path.
std::string RequestAddress(const std::string& path) {
  // A path that already carries a scheme is an address and goes through untouched.
  if (!ferry::platform::UriScheme(path).empty()) return path;
  std::error_code ec;
  // The overload with an error code reports a failure instead of throwing; the path is then used
  // as it was given.
  auto absolute = std::filesystem::absolute(path, ec);
  return ferry::platform::FileUriFromPath(ec ? path : absolute.string());
}

const char* const kUnreadable = "answer is not a DNS JSON answer: ";

// An answer that is not a DNS JSON answer at all.
ferry::platform::Error Unreadable(std::string why) {
  return ferry::platform::Error::Of(ferry::platform::ErrorCategory::Parse, ferry::platform::ParseCode::Syntax,
                                    kUnreadable + std::move(why));
}

// A well-formed answer without an address to use.
ferry::platform::Error NoAddress(std::string why) {
  return ferry::platform::Error::Of(ferry::platform::ErrorCategory::Parse, ferry::platform::ParseCode::Value,
                                    std::move(why));
}

// Works through the answer from the outside in and stops at the first thing that does not fit. It
// may throw, so callers go through ReadDnsAnswer, which turns an exception into an error.
Result<IPAddress> ReadDnsAnswerUnguarded(const std::string& text) {
  auto json = ferry::platform::ParseJson(text);
  if (!json) return Unreadable(json.error().text);
  if (!json->is_object()) return Unreadable("not a JSON object");
  auto status = json->find("Status");
  // Status must be a number, but its value is not compared: an answer with Status 3 and no Answer
  // passes here and ends in NoAddress below.
  if (status == json->end() || !ToInt32(*status)) return Unreadable("no numeric \"Status\"");
  auto answer = json->find("Answer");
  if (answer == json->end() || answer->is_null()) return NoAddress("answnerObj is null");
  if (!answer->is_array()) return Unreadable("\"Answer\" is not a list");
  std::vector<std::string> kept;
  for (const Json& record : *answer) {
    // One malformed entry refuses the whole answer, even when a usable address came before it,
    // because kept is not looked at until the loop is over.
    if (!record.is_object()) return Unreadable("an \"Answer\" entry is not an object");
    auto type = record.find("type");
    std::optional<int32_t> t = type == record.end() ? std::nullopt : ToInt32(*type);
    if (!t) return Unreadable("an \"Answer\" entry has no numeric \"type\"");
    auto data = record.find("data");
    // Other record types are normal here: an alias (type 5) often precedes the address it leads
    // to. An address record without data is passed over as well.
    if (*t != 1 || data == record.end() || data->is_null()) continue;
    if (!data->is_string()) return Unreadable("the \"data\" of an address record is not a text");
    kept.push_back(data->get<std::string>());
  }
  if (kept.empty()) return NoAddress("IpAddress Count is Zero");
  // Type 1 is an IPv4 record; the address goes into URLs as it is, where IPv6 would need brackets.
  auto address = IPAddress::TryParse(kept.front());
  // Just the first kept record is tried; when it does not parse, later ones are not consulted.
  if (!address || address->family() != IPAddress::Family::V4)
    return Unreadable("\"" + kept.front() + "\" is not an IPv4 address");
  return *address;
}

}  // namespace

Result<IPAddress> ReadDnsAnswer(const std::string& text) {
  try {
    return ReadDnsAnswerUnguarded(text);
  } catch (const std::exception& e) {
    // Whatever the reader meets, the lookup still ends in its one callback.
    return Unreadable(e.what());
  }
}

DNSResolveUtil::Config DNSResolveUtil::CurrentConfig() {
  Config c = State().config;
  // Replaces the stored prefix with the one in effect, so before the first load the copy shows the
  // deployment prefix next to default modes.
  c.QuerySchem = QuerySchem();
  return c;
}

std::string DNSResolveUtil::QuerySchem() {
  if (State().state == ConfigState::StartUp) return ferry::platform::Settings().dnsQuerySchem;
  return State().config.QuerySchem;
}

int32_t DNSResolveUtil::HttpDNSType_FileDownload() {
  const Config& c = State().config;
  // The master switch wins over the single mode: with httpDNSEnable false and a stored mode of 2
  // the result is Disable. The three getters below follow the same rule.
  return c.httpDNSEnable ? c.httpDNSType_FileDownload : HttpDNSTypeDefine::Disable;
}

int32_t DNSResolveUtil::HttpDNSType_GetBundle() {
  const Config& c = State().config;
  return c.httpDNSEnable ? c.httpDNSType_GetBundle : HttpDNSTypeDefine::Disable;
}

int32_t DNSResolveUtil::HttpDNSType_GetToken() {
  const Config& c = State().config;
  return c.httpDNSEnable ? c.httpDNSType_GetToken : HttpDNSTypeDefine::Disable;
}

int32_t DNSResolveUtil::HttpDNSType_ClientSocket() {
  const Config& c = State().config;
  return c.httpDNSEnable ? c.httpDNSType_ClientSocket : HttpDNSTypeDefine::Disable;
}

void DNSResolveUtil::ResetForTesting() { State() = Stored{}; }

void DNSResolveUtil::ResetToFailure() {
  // Leaving StartUp matters as much as clearing the values: QuerySchem now answers with the empty
  // stored prefix, not with the deployment setting. Values of an earlier successful load are lost
  // too.
  State().state = ConfigState::Reset;
  State().config = Config{};
}

// Fills a local Config and stores it after the last key was found, so a failure leaves State() as
// it was and the caller decides on the reset. error must point to a string; it is written on
// failure.
bool DNSResolveUtil::ParseAndStore(const std::string& text, std::string* error) {
  auto json = ferry::platform::ParseJson(text);
  if (!json) {
    *error = json.error().text;
    return false;
  }
  if (!json->is_object()) {
    *error = "the configuration is not a JSON object";
    return false;
  }
  // Looks up a required key and sets the error text when it is missing. The pointer leads into
  // json and is good for as long as that lives.
  auto value = [&](const char* key) -> const Json* {
    auto it = json->find(key);
    if (it == json->end()) {
      *error = std::string("the key \"") + key + "\" is missing";
      return nullptr;
    }
    return &*it;
  };
  Config c;
  const Json* v = nullptr;
  if (!(v = value("httpDNSEnable"))) return false;
  c.httpDNSEnable = TextToBool(ValueText(*v));
  // modes and modeKeys run in parallel: entry i of one belongs to entry i of the other. A new mode
  // needs a line in both and a higher loop bound.
  int32_t* modes[] = {&c.httpDNSType_FileDownload, &c.httpDNSType_GetBundle, &c.httpDNSType_GetToken,
                      &c.httpDNSType_ClientSocket};
  const char* modeKeys[] = {"httpDNSType_FileDownload", "httpDNSType_GetBundle", "httpDNSType_GetToken",
                            "httpDNSType_ClientSocket"};
  // A missing key fails the load, while a value that is no int32 counts as 0. Going through text
  // lets 2 and "2" both give 2, and "abc" give 0.
  for (size_t i = 0; i < 4; ++i) {
    if (!(v = value(modeKeys[i]))) return false;
    *modes[i] = TextToInt32(ValueText(*v)).value_or(0);
  }
  if (!(v = value("QuerySchem"))) return false;
  c.QuerySchem = ValueText(*v);
  State().state = ConfigState::Loaded;
  State().config = std::move(c);
  return true;
}

void DNSResolveUtil::LogSummary() {
  // Takes CurrentConfig rather than the stored values so that the log shows the prefix that
  // lookups will use.
  Config c = CurrentConfig();
  Log::Info("[HttpDNS] LoadConfig " + c.QuerySchem + " " + BoolText(c.httpDNSEnable) + " " +
            std::to_string(c.httpDNSType_FileDownload) + " " + std::to_string(c.httpDNSType_GetBundle) + " " +
            std::to_string(c.httpDNSType_GetToken) + " " + std::to_string(c.httpDNSType_ClientSocket));
}

std::string DNSResolveUtil::ConfigPath() {
  return Framework::Adapter::FileSystem::FileSystemManager::Instance()->GetStreamingAssetFilePath(ConfigFileName);
}

ferry::platform::FrameTask DNSResolveUtil::LoadConfig_IE() {
  const std::string path = ConfigPath();
  auto request = WebRequest::Get(RequestAddress(path));
  request->timeout = 5;
  co_await request->SendWebRequest();
  if (request->result() != WebRequest::Result::Success) {
    Log::Error("[HttpDNS]: LoadConfig_IE  " + path + " error：" + request->error());
    // The reset comes before the task ends, so whoever waits for it finds the failure state in
    // place.
    ResetToFailure();
    co_return;
  }
  const std::string text = request->text();
  Log::Info("[HttpDNS] LoadConfig_IE " + path + " = " + text);
  std::string error;
  if (ParseAndStore(text, &error)) {
    LogSummary();
  } else {
    Log::Error("[HttpDNS] LoadConfig_IE " + path + " Exception " + error);
    ResetToFailure();
  }
  // The configuration is already stored or reset here; the task ends a frame later. After a failed
  // request it ends without this extra frame.
  co_await ferry::platform::NextFrame{};
}

// The direct counterpart of LoadConfig_IE: it reads the file within the call, so the result is in
// place on return.
void DNSResolveUtil::LoadConfig() {
  const std::string path = ConfigPath();
  auto files = Framework::Adapter::FileSystem::FileSystemManager::Instance();
  // Covers both the existence test and the read, so an exception from the file system ends in the
  // same reset as a bad file.
  try {
    if (!files->FileExist(path)) {
      Log::Warning("[HttpDNS] LoadConfig  No ConfigFile");
      ResetToFailure();
    } else {
      const std::string text = files->ReadAllText(path);
      Log::Info("[HttpDNS] LoadConfig  LoadFile " + text);
      std::string error;
      if (!ParseAndStore(text, &error)) {
        Log::Error("[HttpDNS] LoadConfig  Exception " + error);
        ResetToFailure();
      }
    }
  } catch (const std::exception& e) {
    Log::Error(std::string("[HttpDNS] LoadConfig  Exception ") + e.what());
    ResetToFailure();
  }
  // Also runs after a failure and then logs an empty prefix, False and four zeros.
  LogSummary();
}

ferry::platform::FrameTask DNSResolveUtil::ReqeustResolveHots(std::string host, ResolveSuccess callBack,
                                                              ResolveFail onFail) {
  // Both lambdas capture by reference, which holds across co_await because the parameters are
  // copies living in the coroutine's frame.
  auto succeed = [&](const IPAddress& address) {
    if (callBack) SafeCall("ReqeustResolveHots callBack", [&] { callBack(0, host, address); });
  };
  auto fail = [&](const std::string& message) {
    if (onFail) SafeCall("ReqeustResolveHots onFail", [&] { onFail(message); });
  };

  // Takes either address family, unlike ReadDnsAnswer, which insists on IPv4.
  if (auto literal = IPAddress::TryParse(host)) {
    Log::Info("ReqeustResolveHots ipAddress " + host + " -> " + literal->ToString());
    succeed(*literal);
    co_return;
  }

  // The two are simply joined, so the prefix must end where the host belongs: a prefix ending in
  // "name=" and the host "a.b" give "name=a.b".
  const std::string url = QuerySchem() + host;
  Log::Info("ReqeustResolveHots " + url + "   host=" + host);
  // The body is empty; the question travels entirely in the URL.
  auto request = WebRequest::Post(url, "", "application/json");
  request->timeout = 20;
  co_await request->SendWebRequest();
  if (request->result() != WebRequest::Result::Success) {
    Log::Error("ReqeustResolveHots failed " + host + " " + request->error());
    fail(request->error());
    co_return;
  }
  const std::string text = request->text();
  Log::Info("ReqeustResolveHots result " + host + " " + text);
  const Result<IPAddress> outcome = ReadDnsAnswer(text);
  if (outcome) {
    Log::Info("ReqeustResolveHots suc " + host + " -> " + outcome->ToString());
    succeed(*outcome);
  } else {
    fail(outcome.error().text);
  }
}

ferry::platform::FrameTask DNSResolveUtil::PostHttpWebrequestTask(std::string url, std::string oriHost,
                                                                  std::string jsonBody, PostSuccess callBack,
                                                                  PostFail onFail, PostOptions options) {
  namespace net = ferry::platform::net;
  Log::Info("[PostHttpWebrequestTask] url=" + url + " jsonBody=" + jsonBody + " oriUrl=" + oriHost);
  net::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.hostName = oriHost;
  request.headers = {{"User-Agent", "HttpDNS-Safe-Test"},
                     {"Content-Type", "application/json"},
                     {"Accept", "application/json"}};
  request.body = std::move(jsonBody);
  // Sending the validator is what makes a 304 possible; the same option decides below whether a
  // 304 counts as success.
  if (!options.ifNoneMatch.empty()) request.headers.emplace_back("If-None-Match", options.ifNoneMatch);
  request.acceptCompressed = options.acceptCompressed;
  request.timeoutMs = 10000;
  request.readTimeoutMs = 10000;
  auto call = net::HttpClient::Send(std::move(request));
  co_await call;

  // The reference points into call, which stays in this coroutine's frame until the callbacks are
  // done.
  const net::HttpResult& result = call->result();
  // An HttpStatus error is still a complete answer from the server, with a status and a body;
  // other errors are not.
  const bool answered = result.ok() || result.error == net::HttpError::HttpStatus;
  const std::string text = answered ? result.body : std::string{};
  if (answered) Log::Info(text);
  const auto status = static_cast<int32_t>(result.response.status);
  // Other success codes go to onFail: a 204 does, and so does a 304 when no validator was sent.
  if (answered && (status == 200 || (status == 304 && !options.ifNoneMatch.empty()))) {
    // Runs before callBack, so the caller knows the status and the ETag by the time the text
    // arrives. That order matters for a 304, which carries no body of its own.
    if (options.onAnswer) {
      SafeCall("PostHttpWebrequestTask onAnswer", [&] { options.onAnswer(status, result.response.Header("ETag")); });
    }
    if (callBack) SafeCall("PostHttpWebrequestTask callBack", [&] { callBack(text); });
  } else if (answered) {
    // HTTP/2 answers have no reason phrase, for example; the status line stands in then.
    const std::string& description =
        result.response.reason.empty() ? result.response.statusLine : result.response.reason;
    if (onFail) SafeCall("PostHttpWebrequestTask onFail", [&] { onFail(status, description); });
  } else {
    // No complete answer (refused, TLS, time-out, cut off): the transport's text, status 0.
    if (onFail) SafeCall("PostHttpWebrequestTask onFail", [&] { onFail(0, result.errorText); });
  }
}

std::shared_ptr<HostAddressLookup> DNSResolveUtil::GetHostIPAddress(
    const std::string& host, std::function<void(const std::optional<IPAddress>&)> done) {
  auto lookup = std::make_shared<HostAddressLookup>();
  auto finish = [lookup, host](std::optional<IPAddress> address,
                               std::function<void(const std::optional<IPAddress>&)> callback) {
    // Hands the result over to the engine, so the fields of the lookup are written there and not
    // on the worker. The captured pointer keeps the lookup alive even if the caller has dropped
    // it.
    ferry::platform::Engine::Get().Post([lookup, host, address, callback = std::move(callback)] {
      lookup->address_ = address;
      lookup->done_ = true;
      if (address) Log::Info("GetHostIPAddress " + host + " --> " + address->ToString());
      // Comes after both fields are set, so the callback may also read the lookup itself.
      if (callback) SafeCall("GetHostIPAddress callback", [&] { callback(address); });
    });
  };
  auto job = [host, finish, done]() mutable {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::optional<IPAddress> first;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0) {
      // Goes on past entries that FromSockaddr cannot turn into an address and stops at the first
      // that it can.
      for (addrinfo* a = list; a && !first; a = a->ai_next) first = IPAddress::FromSockaddr(a->ai_addr);
      freeaddrinfo(list);
    }
    finish(first, std::move(done));
  };
  // job holds its own copy of done, so the one moved here is still intact. A refused submission
  // thus ends like a name that did not resolve: through the engine, with no address.
  if (!ferry::platform::Workers().Submit(job)) finish(std::nullopt, std::move(done));
  return lookup;
}

}  // namespace Framework::Inner
