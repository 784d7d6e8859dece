// The off-screen window's and renderer's rules without a display: input
// reaches a recording host, scheduled renders a recording task poster.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "easy_cef/src/browser_window_osr_gtk.h"
#include "easy_cef/src/client_handler_osr.h"
#include "easy_cef/src/osr_renderer.h"
#include "easy_cef/src/osr_window.h"
#include "platform/engine/engine_log.h"

namespace jrn::easy_cef {
namespace {

// Stands in for the engine's off-screen host and records every call the window makes on it, so a
// test can check what reached the page and in which order; IME composition and cancel are accepted
// and dropped.
struct HostRecord : engine::OffscreenHost {
  // One mouse event as the host saw it; moves reuse this shape too, so for them only x and y carry
  // meaning.
  struct Click {
    int x, y;
    engine::MouseButtonType button;
    bool up;
    int count;
  };
  void WasResized() override { ++resized; }
  void WasHidden(bool hidden) override { hidden_calls.push_back(hidden); }
  void Invalidate(engine::PaintElementType type) override { invalidated.push_back(type); }
  void SendMouseMoveEvent(const engine::MouseEvent& e, bool leave) override {
    // A move is stored with the button fixed to MBT_LEFT, count 0 and the leave flag in up, so
    // tests compare only the coordinates of moves.
    moves.push_back({e.x, e.y, engine::MBT_LEFT, leave, 0});
  }
  void SendMouseClickEvent(const engine::MouseEvent& e, engine::MouseButtonType type, bool up,
                           int count) override {
    clicks.push_back({e.x, e.y, type, up, count});
    // Kept in step with clicks: modifiers[i] belongs to clicks[i].
    modifiers.push_back(e.modifiers);
  }
  void SendMouseWheelEvent(const engine::MouseEvent& e, int dx, int dy) override {
    // Only the deltas are kept; the event's position is dropped.
    wheels.push_back({dx, dy});
  }
  void SendKeyEvent(const engine::OffscreenKeyEvent& e) override { keys.push_back(e); }
  void SendFocusEvent(bool focus) override { focus_calls.push_back(focus); }
  void SendCaptureLostEvent() override { ++capture_lost; }
  void ImeSetComposition(const std::string&) override {}
  void ImeCommitText(const std::string& text) override { committed += text; }
  void ImeCancelComposition() override {}

  int resized = 0;
  int capture_lost = 0;
  std::vector<bool> hidden_calls;
  std::vector<bool> focus_calls;
  std::vector<engine::PaintElementType> invalidated;
  std::vector<Click> moves;
  std::vector<Click> clicks;
  std::vector<uint32_t> modifiers;
  std::vector<std::pair<int, int>> wheels;
  std::vector<engine::OffscreenKeyEvent> keys;
  std::string committed;
};

// Sets only type, position, time and button; modifier flags, wheel deltas, key codes and text keep
// their defaults unless a test assigns them afterwards.
kit::GlInput Input(kit::GlInput::Type type, int x, int y, uint32_t time_ms,
                   kit::GlInput::Button button = kit::GlInput::kLeft) {
  kit::GlInput in;
  in.type = type;
  in.x = x;
  in.y = y;
  in.time_ms = time_ms;
  in.button = button;
  return in;
}

class OsrRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Host, double-click rules, task poster and client size are all replaced before any input
    // arrives, so each test starts from the same 800 x 600 window with nothing posted.
    window_ = std::make_shared<OsrWindow>(nullptr, OsrRendererSettings{});
    window_->SetHostForTesting(&host_);
    // A second press counts as a double click only within 400 ms and 5 px of the first, as the
    // steps of the first test trace.
    window_->SetDoubleClickRulesForTesting({400, 5});
    // Scheduled work is queued with its delay instead of run, so a test sees how many renders were
    // asked for and runs them when it chooses.
    window_->SetTaskPosterForTesting([this](int delay, std::function<void()> task) {
      posted_.push_back({delay, std::move(task)});
    });
    window_->SetClientSizeForTesting(800, 600);
  }
  void RunPosted() {
    // The queue is moved out before running, so a task that posts again lands in the fresh posted_
    // and waits for the next RunPosted instead of growing the list being walked; the clear makes
    // the moved-from vector surely empty.
    auto tasks = std::move(posted_);
    posted_.clear();
    for (auto& t : tasks) t.second();
  }

  HostRecord host_;
  std::shared_ptr<OsrWindow> window_;
  std::vector<std::pair<int, std::function<void()>>> posted_;
};

// Traced example: the press at 1200 is 200 ms after the one at 1000 and 3 px right and 4 px down,
// inside both limits, so it counts 2; the press at 1700 is 500 ms after 1200, so it counts 1
// again.
TEST_F(OsrRulesTest, ClickCountFollowsTheDoubleClickDistanceTimeAndButton) {
  struct Step {
    kit::GlInput::Type type;
    int x, y;
    uint32_t time;
    kit::GlInput::Button button;
    int expected_count;  // of the click sent (0: no click)
  };
  const Step steps[] = {
      {kit::GlInput::kButtonDown, 100, 100, 1000, kit::GlInput::kLeft, 1},
      {kit::GlInput::kButtonUp, 100, 100, 1050, kit::GlInput::kLeft, 1},
      // Within 5 px and 400 ms: a double click.
      {kit::GlInput::kButtonDown, 103, 104, 1200, kit::GlInput::kLeft, 2},
      {kit::GlInput::kButtonUp, 103, 104, 1250, kit::GlInput::kLeft, 2},
      // Too late: a new first click.
      {kit::GlInput::kButtonDown, 103, 104, 1700, kit::GlInput::kLeft, 1},
      // Another button resets the count.
      {kit::GlInput::kButtonDown, 103, 104, 1750, kit::GlInput::kRight, 1},
      {kit::GlInput::kButtonDown, 103, 104, 1800, kit::GlInput::kRight, 2},
      // Moving too far between the clicks resets the count.
      {kit::GlInput::kMouseMove, 150, 104, 1850, kit::GlInput::kLeft, 0},
      {kit::GlInput::kButtonDown, 103, 104, 1900, kit::GlInput::kRight, 1},
      // A press too far away is a first click even when quick.
      {kit::GlInput::kButtonDown, 120, 104, 1950, kit::GlInput::kRight, 1},
  };
  // A step expecting 0 must send no click, as with a move; every other step must send exactly one,
  // up or down by the step's type.
  for (const Step& s : steps) {
    const size_t before = host_.clicks.size();
    window_->OnGlInput(Input(s.type, s.x, s.y, s.time, s.button));
    if (s.expected_count == 0) {
      EXPECT_EQ(host_.clicks.size(), before);
      continue;
    }
    ASSERT_EQ(host_.clicks.size(), before + 1) << s.x << "," << s.time;
    EXPECT_EQ(host_.clicks.back().count, s.expected_count) << "at time " << s.time;
    // A release carries the count of its press: 1 at 1050, 2 at 1250.
    EXPECT_EQ(host_.clicks.back().up, s.type == kit::GlInput::kButtonUp);
  }
}

// A shift press starts a rotation instead of a click; moves turn the renderer's spin, renders are
// coalesced while one is pending, and release resets the spin.
TEST_F(OsrRulesTest, ShiftDragRotatesWithCoalescedRendersAndReleaseSnapsBack) {
  kit::GlInput down = Input(kit::GlInput::kButtonDown, 10, 10, 100);
  down.shift = true;
  window_->OnGlInput(down);
  EXPECT_TRUE(window_->is_rotating());
  EXPECT_TRUE(host_.clicks.empty());  // the page does not see a rotation
  // The last move is at 30, 20, that is 20 px right and 10 px down from the press, which the spins
  // below show as -20 and -10.
  for (int i = 1; i <= 5; ++i) window_->OnGlInput(Input(kit::GlInput::kMouseMove, 10 + i * 4, 10 + i * 2, 100 + i));
  EXPECT_TRUE(host_.moves.empty());
  EXPECT_FLOAT_EQ(window_->renderer().spin_x(), -20.0f);
  EXPECT_FLOAT_EQ(window_->renderer().spin_y(), -10.0f);
  // Five moves, one pending render, 33 ms after the first.
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].first, OsrWindow::kRenderDelayMs);
  EXPECT_TRUE(window_->render_pending());
  // Running the render clears the pending flag and counts it, so the next change may post again.
  RunPosted();
  EXPECT_FALSE(window_->render_pending());
  EXPECT_EQ(window_->scheduled_renders(), 1);
  // Capture loss during a rotation is not the page's.
  window_->OnGlInput(Input(kit::GlInput::kCaptureLost, 0, 0, 0));
  EXPECT_EQ(host_.capture_lost, 0);
  // The release ends the rotation and zeroes both spins, which needs one more render; no click
  // goes to the page for it either.
  window_->OnGlInput(Input(kit::GlInput::kButtonUp, 40, 20, 200));
  EXPECT_FALSE(window_->is_rotating());
  EXPECT_EQ(window_->renderer().spin_x(), 0.0f);
  EXPECT_EQ(window_->renderer().spin_y(), 0.0f);
  ASSERT_EQ(posted_.size(), 1u);
  RunPosted();
  EXPECT_EQ(window_->scheduled_renders(), 2);
  EXPECT_TRUE(host_.clicks.empty());
  // With the rotation over, capture loss goes to the host again.
  window_->OnGlInput(Input(kit::GlInput::kCaptureLost, 0, 0, 0));
  EXPECT_EQ(host_.capture_lost, 1);
}

TEST_F(OsrRulesTest, WheelKeysFocusAndModifiersReachTheHost) {
  kit::GlInput wheel = Input(kit::GlInput::kWheel, 50, 60, 10);
  wheel.wheel_dy = -120;
  window_->OnGlInput(wheel);
  // The same wheel event with Shift set moves its vertical delta to the horizontal one.
  wheel.shift = true;
  window_->OnGlInput(wheel);
  ASSERT_EQ(host_.wheels.size(), 2u);
  EXPECT_EQ(host_.wheels[0], std::make_pair(0, -120));
  EXPECT_EQ(host_.wheels[1], std::make_pair(-120, 0));  // Shift: sideways

  kit::GlInput key = Input(kit::GlInput::kKeyDown, 0, 0, 20);
  key.windows_key_code = 'A';
  key.native_key_code = 'a';
  key.control = true;
  key.shift = true;
  window_->OnGlInput(key);
  key.type = kit::GlInput::kKeyUp;
  // Alt is set only on the release, so is_system_key is false on the press and true on the
  // release.
  key.alt = true;
  window_->OnGlInput(key);
  ASSERT_EQ(host_.keys.size(), 2u);
  EXPECT_EQ(host_.keys[0].type, engine::OffscreenKeyEvent::RAWKEYDOWN);
  EXPECT_EQ(host_.keys[0].windows_key_code, 'A');
  EXPECT_EQ(host_.keys[0].native_key_code, 'a');
  EXPECT_EQ(host_.keys[0].modifiers, engine::EVENTFLAG_CONTROL_DOWN | engine::EVENTFLAG_SHIFT_DOWN);
  EXPECT_FALSE(host_.keys[0].is_system_key);
  EXPECT_EQ(host_.keys[1].type, engine::OffscreenKeyEvent::KEYUP);
  EXPECT_TRUE(host_.keys[1].is_system_key);

  window_->OnGlInput(Input(kit::GlInput::kFocusIn, 0, 0, 0));
  window_->OnGlInput(Input(kit::GlInput::kFocusOut, 0, 0, 0));
  EXPECT_EQ(host_.focus_calls, (std::vector<bool>{true, false}));
  kit::GlInput ime = Input(kit::GlInput::kImeCommit, 0, 0, 0);
  ime.text = "你好";
  // Committed text reaches the host unchanged.
  window_->OnGlInput(ime);
  EXPECT_EQ(host_.committed, "你好");

  kit::GlInput press = Input(kit::GlInput::kButtonDown, 5, 5, 30, kit::GlInput::kMiddle);
  // The middle button is reported twice: as the click's button type and, through middle_down, as a
  // flag in the click's modifiers.
  press.middle_down = true;
  window_->OnGlInput(press);
  ASSERT_EQ(host_.clicks.size(), 1u);
  EXPECT_EQ(host_.clicks[0].button, engine::MBT_MIDDLE);
  EXPECT_EQ(host_.modifiers[0], engine::EVENTFLAG_MIDDLE_MOUSE_BUTTON);
}

TEST_F(OsrRulesTest, PopupRectangleIsMovedInsideTheView) {
  struct Case {
    engine::Rect reported;
    int view_w, view_h;
    engine::Rect expected;
  } cases[] = {
      {{10, 20, 100, 50}, 800, 600, {10, 20, 100, 50}},
      {{750, 20, 100, 50}, 800, 600, {700, 20, 100, 50}},   // past the right edge: moved left
      {{-30, -5, 100, 50}, 800, 600, {0, 0, 100, 50}},      // negative: 0
      {{100, 580, 100, 50}, 800, 600, {100, 550, 100, 50}}, // past the bottom: moved up
      {{300, 20, 900, 50}, 800, 600, {0, 20, 900, 50}},     // wider than the view: x = 0
      {{10, 10, 50, 700}, 800, 600, {10, 0, 50, 700}},      // taller: y = 0
  };
  // GetPopupRectInView is static, so the clamping is checked without a renderer; for example 750 +
  // 100 = 850 is past 800, so x becomes 800 - 100 = 700.
  for (const Case& c : cases) {
    EXPECT_EQ(OsrRenderer::GetPopupRectInView(c.reported, c.view_w, c.view_h), c.expected)
        << c.reported.x << "," << c.reported.y << " " << c.reported.width;
  }
  OsrRenderer renderer(OsrRendererSettings{});
  renderer.OnPopupSize({10, 10, 0, 30});  // no size: ignored
  EXPECT_EQ(renderer.popup_rect(), engine::Rect{});
}

TEST_F(OsrRulesTest, ClicksOverAMovedPopupAreOffsetAndAReleaseFromTheViewIsDropped) {
  // No view painted yet: the view is 0 x 0 for the renderer, so the popup
  // lands at 0, 0 while the engine reported it at 700, 100.
  window_->OnPopupSize({700, 100, 120, 60});
  EXPECT_EQ(window_->renderer().popup_rect(), (engine::Rect{0, 0, 120, 60}));
  // The press at 10, 10 falls inside the moved popup at 0, 0 of 120 x 60, so it is shifted by the
  // gap between the reported and moved origins: 10 + 700 and 10 + 100.
  window_->OnGlInput(Input(kit::GlInput::kButtonDown, 10, 10, 100));
  ASSERT_EQ(host_.clicks.size(), 1u);
  EXPECT_EQ(host_.clicks[0].x, 710);  // moved by the popup's offset
  EXPECT_EQ(host_.clicks[0].y, 110);
  // The release is over the popup as well and gets the same offset.
  window_->OnGlInput(Input(kit::GlInput::kButtonUp, 10, 10, 150));
  EXPECT_EQ(host_.clicks.back().x, 710);
  // A press on the view released over the moved popup sends nothing.
  window_->OnGlInput(Input(kit::GlInput::kButtonDown, 300, 300, 1000));
  const size_t clicks = host_.clicks.size();
  window_->OnGlInput(Input(kit::GlInput::kButtonUp, 10, 10, 1050));
  EXPECT_EQ(host_.clicks.size(), clicks);
  // Hiding the popup clears both rectangles and repaints the view.
  window_->OnPopupShow(false);
  EXPECT_EQ(window_->renderer().popup_rect(), engine::Rect{});
  EXPECT_EQ(window_->renderer().original_popup_rect(), engine::Rect{});
  ASSERT_FALSE(host_.invalidated.empty());
  EXPECT_EQ(host_.invalidated.back(), engine::PET_VIEW);
}

// Sizes and input positions are divided by the factor, with integer truncation.
TEST_F(OsrRulesTest, ScaleFactorConvertsAndTheBrowserWindowForwardsOnlyValidChanges) {
  engine::Rect view;
  EXPECT_TRUE(window_->GetViewRect(view));
  // The client size is 800 x 600 in device pixels; at factor 2 the view is 400 x 300 logical.
  EXPECT_EQ(view, (engine::Rect{0, 0, 800, 600}));  // factor not set yet: 1
  window_->SetDeviceScaleFactor(2.0f);
  EXPECT_EQ(host_.resized, 1);
  EXPECT_TRUE(window_->GetViewRect(view));
  EXPECT_EQ(view, (engine::Rect{0, 0, 400, 300}));
  // 7 / 2 truncates to 3, which also turns the move at 101, 51 into 50, 25 below.
  EXPECT_EQ(window_->DeviceToLogical(7), 3);
  EXPECT_EQ(window_->LogicalToDevice(7), 14);
  window_->OnGlInput(Input(kit::GlInput::kMouseMove, 101, 51, 10));
  ASSERT_EQ(host_.moves.size(), 1u);
  EXPECT_EQ(host_.moves[0].x, 50);
  EXPECT_EQ(host_.moves[0].y, 25);

  BrowserWindowOsrGtk browser_window(nullptr, "about:blank", OsrRendererSettings{});
  HostRecord host;
  browser_window.osr_window()->SetHostForTesting(&host);
  // 0.5 and 5.0 are both refused, so the factor stays at its unset 0.
  for (float f : {0.5f, 5.0f}) {
    browser_window.SetDeviceScaleFactor(f);
    EXPECT_EQ(browser_window.GetDeviceScaleFactor(), 0.0f) << f;
  }
  browser_window.SetDeviceScaleFactor(2.0f);
  // Setting the same factor again is not forwarded, so the host sees one resize.
  browser_window.SetDeviceScaleFactor(2.0f);
  EXPECT_EQ(host.resized, 1);
  EXPECT_EQ(browser_window.osr_window()->device_scale_factor(), 2.0f);
}

// The handler passes render calls to its delegate; once detached, paints are dropped and
// GetViewRect reports failure.
TEST_F(OsrRulesTest, TheHandlerForwardsRenderCallsUntilTheWindowDetaches) {
  struct Delegate : ClientHandlerOsr::OsrDelegate {
    void OnAfterCreated(engine::BrowserPtr) override { ++created; }
    void OnBeforeClose(engine::BrowserPtr) override { ++closed; }
    bool GetViewRect(engine::Rect& r) override {
      r = {0, 0, 3, 4};
      return true;
    }
    void OnPopupShow(bool) override {}
    void OnPopupSize(const engine::Rect&) override {}
    void OnPaint(engine::PaintElementType, const std::vector<engine::Rect>&, const void*, int,
                 int) override {
      ++paints;
    }
    void OnCursorChange(const std::string&) override {}
    int created = 0, closed = 0, paints = 0;
  } delegate;
  auto handler = std::make_shared<ClientHandlerOsr>(nullptr, &delegate, "about:blank");
  EXPECT_TRUE(handler->is_osr());
  auto render = handler->GetRenderHandler();
  engine::Rect r;
  EXPECT_TRUE(render->GetViewRect(r));
  EXPECT_EQ(r.width, 3);
  const uint32_t pixel = 0;
  // One 1 x 1 pixel buffer, enough for the paint to be forwarded.
  render->OnPaint(engine::PET_VIEW, {{0, 0, 1, 1}}, &pixel, 1, 1);
  EXPECT_EQ(delegate.paints, 1);
  handler->DetachOsrDelegate();
  // Paints the engine still had queued reach nobody.
  render->OnPaint(engine::PET_VIEW, {{0, 0, 1, 1}}, &pixel, 1, 1);
  EXPECT_EQ(delegate.paints, 1);
  EXPECT_FALSE(render->GetViewRect(r));
}

TEST_F(OsrRulesTest, ConstructorsAndDestructorsLogTheirNames) {
  std::vector<std::string> lines;
  engine::InitEngineLog("", engine::LOGSEVERITY_INFO);
  engine::SetEngineLogForwarder([&](const std::string& line) { lines.push_back(line); });
  {
    // Scoped, so the destructors log before the forwarder is removed.
    BrowserWindowOsrGtk browser_window(nullptr, "about:blank", OsrRendererSettings{});
  }
  // Removed while lines is still alive, because the forwarder holds it by reference and later log
  // lines must not reach it.
  engine::SetEngineLogForwarder(nullptr);
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  // The window in the inner scope builds and destroys all five classes named here.
  for (const char* name :
       {"jrn::easy_cef::BrowserWindow::BrowserWindow", "jrn::easy_cef::BrowserWindowOsrGtk::BrowserWindowOsrGtk",
        "jrn::easy_cef::OsrWindow::OsrWindow", "jrn::easy_cef::OsrRenderer::OsrRenderer",
        "jrn::easy_cef::ClientHandlerOsr::ClientHandlerOsr",
        "jrn::easy_cef::BrowserWindowOsrGtk::~BrowserWindowOsrGtk",
        "jrn::easy_cef::OsrWindow::~OsrWindow", "jrn::easy_cef::OsrRenderer::~OsrRenderer",
        "jrn::easy_cef::BrowserWindow::~BrowserWindow",
        "jrn::easy_cef::ClientHandlerOsr::~ClientHandlerOsr"}) {
    // Only presence in the joined log is checked, not the order of the lines.
    EXPECT_NE(all.find(name), std::string::npos) << name << " missing in\n" << all;
  }
}

}  // namespace
}  // namespace jrn::easy_cef
