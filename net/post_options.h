#pragma once
// What a JSON POST may ask beyond its body, on either transport of WebRequestManager: a
// compressed answer, and revalidation of an answer the caller already holds.

#include <cstdint>
#include <functional>
#include <string>

namespace Framework::Inner {

struct PostOptions {
  // Accept-Encoding with every encoding the HTTP stack decodes; the answer text arrives decoded,
  // and maxResponseBytes bounds the decoded text.
  bool acceptCompressed = false;
  // The validator (ETag) of the answer the caller holds, sent as If-None-Match; empty: none. With
  // it, a 304 counts as an answer on both transports (its text is empty).
  std::string ifNoneMatch;
  // Main thread, just before the success callback: the answer's status (200, or 304 to
  // ifNoneMatch; the engine transport passes any status below 400) and its ETag ("" if none).
  std::function<void(int32_t status, const std::string& etag)> onAnswer;
};

}  // namespace Framework::Inner
