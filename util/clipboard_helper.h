#pragma once
// Clipboard and URL opening for the game's code.

#include <string>

class ClipboardHelper {
 public:
  ClipboardHelper() = delete;
  // Replaces the system clipboard's text.
  static void Copy(const std::string& text);
  // Asks the platform to open url (browser or the app of its scheme); returns at once.
  static void OpenURL(const std::string& url);
};
