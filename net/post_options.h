#pragma once
// What a JSON POST may ask beyond its body, on either transport of WebRequestManager.

namespace Framework::Inner {

struct PostOptions {
  // Accept-Encoding with every encoding the HTTP stack decodes; the answer text arrives decoded,
  // and maxResponseBytes bounds the decoded text.
  bool acceptCompressed = false;
};

}  // namespace Framework::Inner
