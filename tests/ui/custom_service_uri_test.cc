// Opening chat links in the user's default browser: only http and https,
// through GIO's default-handler route to a recording stand-in browser, the
// address as one argument and no shell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <thread>

#include "platform/desktop/uri_launcher.h"
#include "tests/ui/custom_service_support.h"

using jrn::platform::OpenUriInDefaultBrowser;
using jrn::platform::UriOpenResult;
using jrn::ui_test::RecordedLaunches;

namespace {

bool WaitForLaunches(size_t count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (RecordedLaunches().size() < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

TEST(CustomServiceUriTest, RefusesEverythingButWebAddresses) {
  jrn::ui_test::ClearRecordedLaunches();
  const struct {
    const char* uri;
    UriOpenResult expected;
  } cases[] = {
      {"file:///etc/passwd", UriOpenResult::kNotWeb},
      {"javascript:alert(1)", UriOpenResult::kNotWeb},
      {"data:text/html,<b>x</b>", UriOpenResult::kNotWeb},
      {"myapp://run?x=1", UriOpenResult::kNotWeb},
      {"ftp://127.0.0.1/x", UriOpenResult::kNotWeb},
      {"about:blank", UriOpenResult::kNotWeb},
      {"FILE:///etc/passwd", UriOpenResult::kNotWeb},
      {"", UriOpenResult::kMalformed},
      {"https://", UriOpenResult::kMalformed},
      {"http:///path-only", UriOpenResult::kMalformed},
      {"www.platform.test/no-scheme", UriOpenResult::kMalformed},
      {"http://a b.test/", UriOpenResult::kMalformed},
      {"http://a.test/\n--new-window", UriOpenResult::kMalformed},
      {"https://a.test/\x01", UriOpenResult::kMalformed},
      {"-https://a.test/", UriOpenResult::kMalformed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenUriInDefaultBrowser(c.uri), c.expected) << c.uri;
    EXPECT_FALSE(jrn::platform::IsWebUri(c.uri)) << c.uri;
  }
  // Something accepted afterwards shows the refused ones never queued.
  ASSERT_EQ(OpenUriInDefaultBrowser("https://after.test/"), UriOpenResult::kQueued);
  ASSERT_TRUE(WaitForLaunches(1));
  EXPECT_EQ(RecordedLaunches(), std::vector<std::string>{"https://after.test/"});
}

TEST(CustomServiceUriTest, LaunchesTheDefaultBrowserWithTheAddressAsOneArgument) {
  jrn::ui_test::ClearRecordedLaunches();
  const std::string marker = jrn::ui_test::ShellMarkerPath();
  const std::vector<std::string> uris = {
      "http://www.platform.test:18443/item?id=1&b=2",
      "HTTPS://Search.Example/?q=%E5%AE%A2%E6%9C%8D",
      // A shell would run this; an argument vector does not.
      "https://docs.example/?a=1;touch$IFS" + marker + "&b=$(touch$IFS" + marker + ")",
  };
  for (const auto& uri : uris) {
    EXPECT_TRUE(jrn::platform::IsWebUri(uri)) << uri;
    EXPECT_EQ(OpenUriInDefaultBrowser(uri), UriOpenResult::kQueued) << uri;
  }
  ASSERT_TRUE(WaitForLaunches(uris.size()));
  // One launch each (the handlers run side by side, so in any order); GIO
  // may lower the scheme's case.
  auto normalised = [](std::vector<std::string> list) {
    for (auto& uri : list)
      for (size_t i = 0; i < uri.size() && uri[i] != ':'; ++i) uri[i] = std::tolower(uri[i]);
    std::sort(list.begin(), list.end());
    return list;
  };
  EXPECT_EQ(normalised(RecordedLaunches()), normalised(uris));
  EXPECT_NE(access(marker.c_str(), F_OK), 0) << "a shell ran the address";
}

TEST(CustomServiceUriTest, StoppedLauncherRefusesAndBoundsItsWait) {
  jrn::platform::StopUriLauncher(1000);
  EXPECT_EQ(OpenUriInDefaultBrowser("https://late.test/"), UriOpenResult::kStopped);
  // A second stop with nothing running returns at once.
  const auto start = std::chrono::steady_clock::now();
  jrn::platform::StopUriLauncher(5000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}
