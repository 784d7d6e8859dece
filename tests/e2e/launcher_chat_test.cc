// The customer-service chat window of the real launcher, opened from the
// demo page's button and used with real input on the demo chat page: its ×
// and − (added by the launcher's script), dragging its banner, and its
// links that belong in the user's default browser.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Launcher/startup_steps.h"
#include "platform/engine/user_agent.h"
#include "tests/e2e/demo_launcher_fixture.h"

namespace e2e {
namespace {

class LauncherChatTest : public DemoLauncherTest {
 protected:
  // Starts the launcher, opens the chat from the page's own button and
  // waits until it shows adapted.
  XWindow OpenChat() {
    if (!OpenDisplay(WindowManager::kNone)) return 0;
    Start();
    main_ = WaitForMainPage();
    if (!main_) {
      ADD_FAILURE() << "no main window: " << Stderr();
      return 0;
    }
    if (!ClickIn(main_, kButtonX, kChatY)) return 0;
    XWindow chat = 0;
    if (!WaitFor([&] { return Adapted(chat = screen_->FindByTitle(kChatTitle)); })) {
      ADD_FAILURE() << "the chat did not show adapted: " << Stderr();
      return 0;
    }
    return chat;
  }

  // The demo chat as the launcher's script leaves it: the page's red close
  // button hidden (the banner shows where it was) and our white −
  // (anti-aliased on the banner) in its place.
  bool Adapted(XWindow chat) const {
    return screen_->Viewable(chat) && PixelInView(chat, 840 - 12 - 16, 44) == kChatBannerColour &&
           CountColourIn(chat, 1 + kChatMinX - 8, 1 + 10, 16, 16, 0xFFFFFF, 0x60) >= 8;
  }

  // The chat page's view starts inside the skin's 1-pixel border.
  uint32_t PixelInView(XWindow chat, int x, int y) const { return PixelIn(chat, 1 + x, 1 + y); }
  bool ClickInView(XWindow chat, int x, int y) { return ClickIn(chat, 1 + x, 1 + y); }

  // The chat page's links as their underlines show them (the browser's
  // link blue, or purple once visited), left to right: the row with the
  // most of those colours, its runs joined across the gaps the underline
  // leaves around descenders.
  std::vector<ScreenRect> LinkUnderlines(XWindow chat) const {
    const ScreenRect r = screen_->Rect(chat);
    const ScreenRect area{r.x + 1, r.y + 1 + 64, 840, 200};
    std::vector<ScreenRect> runs = screen_->ColourRuns(area, kLinkColour, 1);
    for (const ScreenRect& run : screen_->ColourRuns(area, kVisitedLinkColour, 1))
      runs.push_back(run);
    std::sort(runs.begin(), runs.end(), [](const ScreenRect& a, const ScreenRect& b) {
      return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    std::map<int, int> per_row;
    for (const ScreenRect& run : runs) per_row[run.y] += run.width;
    int row = -1;
    for (const auto& [y, total] : per_row)
      if (row < 0 || total > per_row[row]) row = y;
    std::vector<ScreenRect> links;
    for (const ScreenRect& run : runs) {
      if (run.y != row) continue;
      if (!links.empty() && run.x - (links.back().x + links.back().width) <= 10)
        links.back().width = run.x + run.width - links.back().x;
      else
        links.push_back(run);
    }
    return links;
  }

  static constexpr uint32_t kLinkColour = 0x0000EE;
  static constexpr uint32_t kVisitedLinkColour = 0x551A8B;
  XWindow main_ = 0;
};

TEST_F(LauncherChatTest, CloseButtonClosesTheChatAndTheMainPageHearsOfIt) {
  const XWindow chat = OpenChat();
  ASSERT_NE(chat, 0u);
  ASSERT_FALSE(PluginSaw("demo_chat_closed_shown"));
  ASSERT_TRUE(ClickInView(chat, kChatCloseX, kChatButtonsY));
  // The window is gone, not hidden; the main page got the notice and
  // answered it (its receipt goes to the plug-in).
  EXPECT_TRUE(WaitFor([&] { return screen_->FindByTitle(kChatTitle) == 0; })) << Stderr();
  EXPECT_TRUE(WaitFor([&] { return PluginSaw(R"({"bus":"demo_chat_closed_shown")"); })) << Stderr();
  EXPECT_TRUE(launcher_->Running());
  EXPECT_TRUE(screen_->Viewable(main_));

  // The page's button opens a fresh chat.
  ASSERT_TRUE(ClickIn(main_, kButtonX, kChatY));
  XWindow fresh = 0;
  EXPECT_TRUE(WaitFor([&] { return Adapted(fresh = screen_->FindByTitle(kChatTitle)); }));
  EXPECT_NE(fresh, chat);
  EXPECT_EQ(Exit(), 0) << Stderr();
}

// The chat's browser asks with the same agent as the main window's: the
// header form of the launcher's agent (docs/browser.md, "The client's name").
TEST_F(LauncherChatTest, TheChatSendsTheClientsNameLikeTheMainWindow) {
  ASSERT_NE(OpenChat(), 0u);
  const std::string header = jrn::engine::UserAgentHeaderValue(kUserAgent);
  size_t chat_pages = 0, browser_requests = 0;
  for (const auto& r : server_.Requests()) {
    // The browsers' requests (the launcher's own libcurl ones name no fetch mode).
    if (!r.headers.count("sec-fetch-mode")) continue;
    ++browser_requests;
    chat_pages += r.path == "/chat.html";
    EXPECT_EQ(r.headers.count("user-agent") ? r.headers.at("user-agent") : "", header) << r.target;
  }
  EXPECT_GE(chat_pages, 1u);
  EXPECT_GT(browser_requests, chat_pages);
  EXPECT_EQ(Stderr().find("CRITICAL"), std::string::npos) << Stderr();
  EXPECT_EQ(Exit(), 0) << Stderr();
}

TEST_F(LauncherChatTest, MinimiseHidesTheChatAndThePageButtonShowsTheSameOneAgain) {
  const XWindow chat = OpenChat();
  ASSERT_NE(chat, 0u);
  const size_t loads = server_.CountRequests("/chat.html");
  ASSERT_TRUE(ClickInView(chat, kChatMinX, kChatButtonsY));
  EXPECT_TRUE(WaitFor([&] { return !screen_->Viewable(chat); }));
  // Hidden, not closed: the same window, and the main page heard nothing.
  EXPECT_EQ(screen_->FindByTitle(kChatTitle), chat);
  EXPECT_FALSE(Said("business=cpp2js_notify_custom_service_closed"));

  ASSERT_TRUE(ClickIn(main_, kButtonX, kChatY));
  EXPECT_TRUE(WaitFor([&] {
    return screen_->Viewable(chat) && PixelInView(chat, 300, 32) == kChatBannerColour;
  }));
  // Its page was kept, not loaded again.
  EXPECT_EQ(server_.CountRequests("/chat.html"), loads);
  EXPECT_EQ(Exit(), 0) << Stderr();
  EXPECT_FALSE(Said("business=cpp2js_notify_custom_service_closed"));
}

TEST_F(LauncherChatTest, DraggingTheBannerMovesTheChat) {
  const XWindow chat = OpenChat();
  ASSERT_NE(chat, 0u);
  const ScreenRect before = screen_->Rect(chat);
  const int x = before.x + 1 + 300, y = before.y + 1 + 32;
  ASSERT_TRUE(XDoTool("mousemove 0 0"));
  ASSERT_TRUE(XDoTool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y)));
  ASSERT_TRUE(XDoTool("mousedown 1"));
  for (int step = 1; step <= 6; ++step)
    ASSERT_TRUE(XDoTool("mousemove --sync " + std::to_string(x - 15 * step) + " " +
                        std::to_string(y + 10 * step)));
  ASSERT_TRUE(XDoTool("mouseup 1"));
  ScreenRect after;
  EXPECT_TRUE(WaitFor([&] {
    after = screen_->Rect(chat);
    return after.x == before.x - 90 && after.y == before.y + 60;
  })) << "at " << after.x << "," << after.y << ", was at " << before.x << "," << before.y;
  EXPECT_EQ(after.width, before.width);
  // The page moved with it.
  EXPECT_EQ(PixelInView(chat, 300, 32), kChatBannerColour);
  EXPECT_EQ(Exit(), 0) << Stderr();
}

// The demo chat's links: one to the platform's site (a link fragment of
// the deployment: the chat goes back) and one for a new window. Each goes
// to the user's default browser once and nothing else loads in the chat.
TEST_F(LauncherChatTest, LinksOutOfTheChatOpenInTheDefaultBrowser) {
  const XWindow chat = OpenChat();
  ASSERT_NE(chat, 0u);
  const std::string port = ":" + std::to_string(server_.https_port());
  struct Case {
    const char* what;
    size_t link;
    std::string opened;
  } cases[] = {
      {"the platform's site", 0, "https://www.platform.test" + port + "/"},
      {"a new window", 1, WebUrl() + "/index.html"},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ScreenRect> links;
    ASSERT_TRUE(WaitFor([&] { return (links = LinkUnderlines(chat)).size() == 2; }))
        << links.size() << " links";
    const ScreenRect& link = links[c.link];
    ASSERT_TRUE(ClickAt(link.x + link.width / 2, link.y - 4));
    expected.push_back(c.opened);
    EXPECT_TRUE(WaitFor([&] { return BrowserLaunches() == expected; }))
        << testing::PrintToString(BrowserLaunches()) << Stderr();
    // The chat still shows its own page.
    EXPECT_TRUE(WaitFor([&] {
      return screen_->Viewable(chat) && PixelInView(chat, 300, 32) == kChatBannerColour &&
             LinkUnderlines(chat).size() == 2;
    }));
  }
  EXPECT_EQ(server_.CountRequests("/index.html"), 0u) << "a link loaded in a window";
  EXPECT_EQ(Exit(), 0) << Stderr();
  EXPECT_EQ(BrowserLaunches(), expected);
}

}  // namespace
}  // namespace e2e
