/*
 * Checks that copied text reads back from Application's clipboard and that opened addresses are
 * recorded there in call order.
 */
#include "ferry/util/clipboard_helper.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ferry/platform/application.h"
#include "ferry/platform/log.h"

namespace {

TEST(ClipboardHelper, CopiesTextAndOpensAddresses) {
  ferry::platform::Log::SetConsoleEnabled(false);
  setenv("FERRY_NO_OPEN_URL", "1", 1);  // record only; no browser in tests
  ferry::platform::Application::Configure({});
  ClipboardHelper::Copy("玩家 ID 123456");
  EXPECT_EQ(ferry::platform::Application::Clipboard(), "玩家 ID 123456");
  // An empty copy must replace the earlier text, not be ignored.
  ClipboardHelper::Copy("");
  EXPECT_EQ(ferry::platform::Application::Clipboard(), "");

  ClipboardHelper::OpenURL("https://example.com/help?q=1");
  ClipboardHelper::OpenURL("mailto:support@example.com");
  // Compares the whole list, so an extra, missing or reordered address fails.
  EXPECT_EQ(ferry::platform::Application::openedUrls(),
            (std::vector<std::string>{"https://example.com/help?q=1", "mailto:support@example.com"}));
}

}  // namespace
