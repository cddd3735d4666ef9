/*
 * Forwards clipboard and URL requests unchanged to the platform's Application class.
 */
#include "ferry/util/clipboard_helper.h"

#include "ferry/platform/application.h"

void ClipboardHelper::Copy(const std::string& text) { ferry::platform::Application::SetClipboard(text); }

void ClipboardHelper::OpenURL(const std::string& url) { ferry::platform::Application::OpenURL(url); }
