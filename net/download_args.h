#pragma once
// Argument records of the download jobs. A job keeps its record for its whole life; the record
// carries the caller's callbacks, each of which may be left empty.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ferry/net/mapped_file.h"
#include "ferry/platform/error.h"
#include "ferry/platform/web_request.h"

namespace Framework::Inner {

using WebRequestHandler = std::function<void(const std::shared_ptr<ferry::platform::WebRequest>&)>;
// The complete file, as a read-only view that stays valid while the receiver holds it.
using FileBytesHandler = std::function<void(const std::shared_ptr<const MappedFile>&)>;
// The error, whose text is the failure's, and the delete flag (true: the temporary file holds
// unusable data). A storage error says that the device's storage failed, not the network.
using DownloadFailHandler = std::function<void(const ferry::platform::Error& error, bool deleteTemp)>;

struct DownloadArgs {
  DownloadArgs(std::string url, int32_t maxReqestTime) : Url(std::move(url)), MaxReqestTime(maxReqestTime) {}
  virtual ~DownloadArgs() = default;

  std::string Url;
  int32_t MaxReqestTime;  // attempts before the job reports failure
};

struct FileDownloadArgs : DownloadArgs {
  using DownloadArgs::DownloadArgs;
  WebRequestHandler SuccessHandler;
  WebRequestHandler FailHandler;
};

struct AssetBundleDownloadArgs : DownloadArgs {
  using DownloadArgs::DownloadArgs;
  WebRequestHandler SuccessHandler;
  WebRequestHandler FailHandler;
};

struct ZipDownloadArgs : DownloadArgs {
  ZipDownloadArgs(std::string url, int32_t maxReqestTime, std::string continueCheckFilePath)
      : DownloadArgs(std::move(url), maxReqestTime), ContinueCheckFilePath(std::move(continueCheckFilePath)) {}

  std::string ContinueCheckFilePath;  // holds the leading bytes received so far
  FileBytesHandler SuccessHandler;
  DownloadFailHandler FailHandler;
};

struct HttpsDownloadArgs : DownloadArgs {
  HttpsDownloadArgs(std::string url, int32_t maxReqestTime, std::string continueCheckFilePath)
      : DownloadArgs(std::move(url), maxReqestTime), ContinueCheckFilePath(std::move(continueCheckFilePath)) {}

  // Url names the server by address; every request carries host and userAgent.
  static std::shared_ptr<HttpsDownloadArgs> IPBaseArgs(std::string url, int32_t maxReqestTime,
                                                       std::string continueCheckFilePath, std::string host,
                                                       std::string userAgent) {
    auto a = std::make_shared<HttpsDownloadArgs>(std::move(url), maxReqestTime, std::move(continueCheckFilePath));
    a->useIpBaseUrl = true;
    a->Host = std::move(host);
    a->UserAgent = std::move(userAgent);
    return a;
  }

  std::string ContinueCheckFilePath;
  FileBytesHandler SuccessHandler;
  DownloadFailHandler FailHandler;
  bool useIpBaseUrl = false;
  std::string Host;
  std::string UserAgent;
};

}  // namespace Framework::Inner
