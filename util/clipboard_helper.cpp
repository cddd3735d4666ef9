#include "util/clipboard_helper.h"

#include "platform/application.h"

void ClipboardHelper::Copy(const std::string& text) { ferry::platform::Application::SetClipboard(text); }

void ClipboardHelper::OpenURL(const std::string& url) { ferry::platform::Application::OpenURL(url); }
