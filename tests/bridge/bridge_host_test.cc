// Host and frame operations of a real browser: navigation, history, frames
// addressed by identifier from the browser process, bounds and closing.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/bridge/bridge_harness.h"

namespace jrn::bridge_test {
namespace {

// Each test gets a fresh window, while the engine itself starts only once per program.
class BridgeHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitEngineOnce();
    window_ = std::make_unique<BridgeWindow>();
  }
  void TearDown() override { window_.reset(); }

  // Counts context-created messages for url. A count of 2 waits for a second context of the same
  // address, such as a back navigation makes.
  bool WaitForContext(const std::string& url, size_t count = 1) {
    return RunUntil([&] {
      size_t seen = 0;
      for (const auto& c : window_->client().contexts) seen += c.url == url;
      return seen >= count;
    });
  }

  // Opens |parent| and returns the frame that shows |child| once the
  // browser process knows it (null when it never does).
  engine::FramePtr OpenChildFrame(const std::string& parent, const std::string& child) {
    if (!window_->Open(parent) || !WaitForContext(child)) return nullptr;
    int32_t child_id = 0;
    // When several contexts match, the frame identifier of the last one is used.
    for (const auto& c : window_->client().contexts) {
      if (c.url == child) child_id = c.frame_id;
    }
    engine::BrowserPtr browser = window_->client().browser;
    // A context message can arrive before the browser process can look the frame up, so this also
    // waits for GetFrame.
    if (!RunUntil([&] { return browser->GetFrame(child_id) != nullptr; })) return nullptr;
    return browser->GetFrame(child_id);
  }

  PageFolder pages_;
  std::unique_ptr<BridgeWindow> window_;
};

TEST_F(BridgeHostTest, LoadAndGoBackMoveTheMainFrame) {
  const std::string a = pages_.Write("a.html", "<p>a</p>");
  const std::string b = pages_.Write("b.html", "<p>b</p>");
  ASSERT_TRUE(window_->Open(a));
  ASSERT_TRUE(WaitForContext(a));
  engine::BrowserPtr browser = window_->client().browser;
  browser->GetMainFrame()->LoadURL(b);
  ASSERT_TRUE(WaitForContext(b));
  ASSERT_TRUE(RunUntil([&] { return browser->GetMainFrame()->GetURL() == b; }));
  EXPECT_TRUE(browser->CanGoBack());
  browser->GoBack();
  // Going back builds a new context for a, which is why two are awaited.
  ASSERT_TRUE(WaitForContext(a, 2));
  ASSERT_TRUE(RunUntil([&] { return browser->GetMainFrame()->GetURL() == a; }));
}

TEST_F(BridgeHostTest, ScriptRunsInTheFrameNamedByItsIdentifier) {
  const std::string child = pages_.Write("child.html", "<p>child</p>");
  const std::string parent = pages_.Write("parent.html", "<iframe src=\"child.html\"></iframe>");
  engine::FramePtr frame = OpenChildFrame(parent, child);
  ASSERT_NE(frame, nullptr);
  engine::BrowserPtr browser = window_->client().browser;
  EXPECT_FALSE(frame->IsMain());
  EXPECT_EQ(frame->GetURL(), child);
  // Run in the child frame, location.href reports the child's address, which shows the script did
  // not run in the main frame.
  frame->ExecuteJavaScript("KemoApp.JSNotifyCppFunc('where', location.href);", "", 0);
  const auto where = window_->WaitForCall("where");
  ASSERT_TRUE(where);
  // child is ASCII, so widening it byte by byte gives the expected UTF-16 string.
  EXPECT_EQ(*where->rest[0].bstrVal, std::u16string(child.begin(), child.end()));
  // An identifier that matches no frame gives null.
  EXPECT_EQ(browser->GetFrame(12345), nullptr);
}

TEST_F(BridgeHostTest, ASubFrameLoadsAUrlBeyondAscii) {
  const std::string child =
      pages_.Write("child.html", "<meta charset=\"utf-8\"><p>child</p>");
  const std::string other = pages_.Write("other.html", "<p>other</p>");
  const std::string parent = pages_.Write("parent.html", "<iframe src=\"child.html\"></iframe>");
  engine::FramePtr frame = OpenChildFrame(parent, child);
  ASSERT_NE(frame, nullptr);
  // UTF-8 in the address stays UTF-8: "中" is E4 B8 AD.
  frame->LoadURL(other + "?q=\u4e2d");
  // The context message reports the address percent-encoded, so the three bytes are expected as
  // %E4%B8%AD.
  EXPECT_TRUE(WaitForContext(other + "?q=%E4%B8%AD"));
}

TEST_F(BridgeHostTest, BoundsAndClosing) {
  const std::string a = pages_.Write("a.html", "<p>a</p>");
  ASSERT_TRUE(window_->Open(a));
  engine::BrowserPtr browser = window_->client().browser;
  browser->GetHost()->SetBounds(0, 0, 320, 200);
  int width = 0, height = 0;
  // SetBounds is checked through the GTK size request of the browser's widget.
  gtk_widget_get_size_request(GTK_WIDGET(browser->GetHost()->GetWindowHandle()), &width, &height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);

  // This is a non-forced close; the check waits for OnBeforeClose to set closed.
  browser->GetHost()->CloseBrowser(false);
  ASSERT_TRUE(RunUntil([&] { return window_->client().closed; }));
  // After closing, the handle is null, the main frame is invalid and messages cannot be sent.
  EXPECT_EQ(browser->GetHost()->GetWindowHandle(), nullptr);
  EXPECT_FALSE(browser->GetMainFrame()->IsValid());
  EXPECT_FALSE(browser->SendProcessMessage(engine::PID_RENDERER,
                                           engine::ProcessMessage::Create("X")));
  browser->GetMainFrame()->LoadURL(a);  // a closed browser ignores it
}

TEST_F(BridgeHostTest, ANativeCallFromAnotherThreadReachesThePage) {
  const std::string url = pages_.Write("callee.html", R"(<script>
  KemoApp.RegisterCppNotifyCppFunc("cb", function(v) { KemoApp.JSNotifyCppFunc("got", v); });
  KemoApp.JSNotifyCppFunc("ready");
</script>)");
  ASSERT_TRUE(window_->Open(url));
  ASSERT_TRUE(window_->WaitForCall("ready"));
  bool handed_over = false;
  // NotifyJS runs on a thread other than the one pumping GTK. handed_over is written there and
  // read only after join, which orders the write before the read.
  std::thread other([&] { handed_over = window_->NotifyJS("cb", {platform::VARIANT::I4(9)}); });
  other.join();
  EXPECT_TRUE(handed_over);
  const auto got = window_->WaitForCall("got");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->rest[0].lVal, 9);
}

// A key press as GTK delivers it to the focused browser widget.
void PressKey(GtkWidget* widget, guint keyval, GdkModifierType state, GdkEventType type) {
  GdkEvent* event = gdk_event_new(type);
  // The window gets an extra reference because gdk_event_free releases the event's window.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  event->key.keyval = keyval;
  event->key.state = state;
  event->key.time = GDK_CURRENT_TIME;
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  // The hardware keycode comes from the first keymap entry for keyval. With no entry, it is left
  // as gdk_event_new set it.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        keyval, &keys, &n) && n > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  // The event carries the display's keyboard device.
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(
                                  gdk_display_get_default())));
  gtk_widget_event(widget, event);
  gdk_event_free(event);
}

TEST_F(BridgeHostTest, KeysReachTheClientFirstAndConsumedOnesStopThere) {
  const std::string url = pages_.Write("keys.html", R"(<body><script>
  addEventListener("keydown", function(e) { KemoApp.JSNotifyCppFunc("page-key", e.key); });
  KemoApp.JSNotifyCppFunc("ready");
</script></body>)");
  ASSERT_TRUE(window_->Open(url));
  ASSERT_TRUE(window_->WaitForCall("ready"));
  engine::BrowserPtr browser = window_->client().browser;
  browser->GetHost()->SetFocus(true);
  auto* view = GTK_WIDGET(browser->GetHost()->GetWindowHandle());
  // Control+F12: BridgeClient consumes its RAWKEYDOWN (code 123), so the page should see only the
  // later a.
  PressKey(view, GDK_KEY_F12, GDK_CONTROL_MASK, GDK_KEY_PRESS);
  PressKey(view, GDK_KEY_F12, GDK_CONTROL_MASK, GDK_KEY_RELEASE);
  PressKey(view, GDK_KEY_a, GdkModifierType(0), GDK_KEY_PRESS);
  PressKey(view, GDK_KEY_a, GdkModifierType(0), GDK_KEY_RELEASE);
  const auto seen = window_->WaitForCall("page-key");
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen->rest[0].bstrVal, u"a") << "F12 was consumed before the page saw it";

  // Only the keys sent here: a display shared with earlier tests can hand
  // the newly focused window a stray event of its own.
  std::vector<engine::KeyEvent> keys;
  std::string all;
  for (const engine::KeyEvent& key : window_->client().keys) {
    all += std::to_string(key.type) + ":" + std::to_string(key.windows_key_code) + " ";
    // 123 is the F12 code here and the a key reports 'A'. Four events should remain: F12 down and
    // up, then a down and up.
    if (key.windows_key_code == 123 || key.windows_key_code == 'A') keys.push_back(key);
  }
  ASSERT_EQ(keys.size(), 4u) << all;
  EXPECT_EQ(keys[0].type, engine::KeyEvent::RAWKEYDOWN);
  EXPECT_EQ(keys[0].windows_key_code, 123);
  EXPECT_TRUE(keys[0].control);
  EXPECT_EQ(keys[1].type, engine::KeyEvent::KEYUP);
  // keys[2] is the a press, sent without control.
  EXPECT_EQ(keys[2].windows_key_code, 'A');
  EXPECT_FALSE(keys[2].control);
}

TEST_F(BridgeHostTest, LoadingStateEndsNotLoading) {
  const std::string url = pages_.Write("a.html", "<p>a</p>");
  ASSERT_TRUE(window_->Open(url));
  ASSERT_TRUE(RunUntil([&] {
    const auto& states = window_->client().loading_states;
    // Waits for at least two state changes with the last one not loading; the first one must have
    // been loading.
    return states.size() >= 2 && !states.back();
  }));
  EXPECT_TRUE(window_->client().loading_states.front());
}

}  // namespace
}  // namespace jrn::bridge_test
