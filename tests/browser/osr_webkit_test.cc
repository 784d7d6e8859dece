// Off-screen browsers for real: WebKitGTK drawn off screen through the
// facade into the OpenGL surface of a kit window's placeholder, under Xvfb
// (Mesa's software OpenGL), with xdotool for input.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Common/UI/place_holder.h"
#include "easy_cef/src/browser_window_osr_gtk.h"
#include "easy_cef/src/jrn_cef.h"
#include "easy_cef/src/main_context.h"
#include "easy_cef/src/root_window_gtk.h"
#include "easy_cef/src/root_window_manager.h"
#include "platform/kit/gl_area.h"
#include "platform/kit/window_ops.h"
#include "tests/browser/browser_test_delegates.h"
#include "tests/browser/engine_window_fixture.h"
#include "tests/kit/kit_test_support.h"

namespace jrn::browser_test {
namespace {

namespace fs = std::filesystem;
using easy_cef::MainContext;

constexpr int kLimitMs = 30000;

// A screen region as packed 0xRRGGBB pixels.
std::vector<uint32_t> ScreenRegion(int x, int y, int w, int h) {
  std::vector<uint32_t> out;
  GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, w, h);
  if (!pb) return out;
  const int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
  const guchar* p = gdk_pixbuf_get_pixels(pb);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const guchar* q = p + j * stride + i * n;
      out.push_back((q[0] << 16) | (q[1] << 8) | q[2]);
    }
  }
  g_object_unref(pb);
  return out;
}

// Share of pixels differing by more than |tolerance| in any channel.
double Difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance) {
  if (a.size() != b.size() || a.empty()) return 1.0;
  size_t off = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    for (int shift : {0, 8, 16}) {
      if (std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                   static_cast<int>((b[i] >> shift) & 0xFF)) > tolerance) {
        ++off;
        break;
      }
    }
  }
  return static_cast<double>(off) / a.size();
}

// Reports the page's input events through the bridge as ("ev", text).
constexpr char kInputPage[] = R"(<html><body style='margin:0;background:#fff'>
<div id=pad style='position:absolute;left:0;top:0;width:300px;height:200px;background:#0c0'></div>
<input id=field style='position:absolute;left:20px;top:250px;width:200px;height:30px'>
<div style='height:3000px'></div>
<script>
function tell(t) { KemoApp.JSNotifyCppFunc('ev', t); }
var pad = document.getElementById('pad');
pad.addEventListener('mousedown', function(e) { tell('down ' + e.button + ' ' + e.detail + ' ' + e.clientX + ',' + e.clientY); });
pad.addEventListener('mouseup', function(e) { tell('up ' + e.button + ' ' + e.detail); });
pad.addEventListener('dblclick', function(e) { tell('dblclick'); });
window.addEventListener('wheel', function(e) { tell('wheel ' + (e.deltaY > 0 ? 'down' : 'up')); });
var field = document.getElementById('field');
field.addEventListener('input', function() { tell('value ' + field.value); });
field.addEventListener('keydown', function(e) {
  if (e.ctrlKey || e.shiftKey || e.altKey) tell('key ' + e.keyCode + ' ctrl=' + e.ctrlKey + ' shift=' + e.shiftKey);
});
window.addEventListener('focus', function() { tell('focus'); });
window.addEventListener('blur', function() { tell('blur'); });
</script></body></html>)";

class OsrWebKitTest : public EngineWindowTest<OsrWebKitTest> {
 public:
  static constexpr char kProgram[] = "osr_webkit_test";
  static constexpr char16_t kWindowClass[] = u"OsrTestDlg";

 protected:
  void TearDown() override {
    CloseBrowser();
    if (dlg_ && dlg_->GetHWND()) kit::DestroyWindow(dlg_->GetHWND());
    PumpFor(100);
  }
  // A fresh top-level window for the next browser: a second OpenGL surface
  // in a window whose first one went stalls Mesa's software GLX read-back
  // under Xvfb.
  void NewWindow() {
    CloseBrowser();
    if (dlg_ && dlg_->GetHWND()) kit::DestroyWindow(dlg_->GetHWND());
    PumpFor(100);
    SetUp();
  }
  void CloseBrowser() {
    if (!id_) return;
    const size_t closed = rec_.closed.size();
    easy_cef::CloseBrowser(id_);
    EXPECT_TRUE(PumpUntil([&] { return rec_.closed.size() > closed; }, kLimitMs));
    id_ = 0;
  }
  int Open(const std::string& url, bool osr, int alpha = 255, const std::string& option = "") {
    const kit::RECT r = placeholder_->GetPos();
    const size_t created = rec_.created.size(), ends = rec_.load_ends.size();
    easy_cef::CreateBrowser(placeholder_->GetHWND(), r.width(), r.height(), url, &rec_, &rec_, osr,
                            option, alpha, 255, 255, 255);
    EXPECT_TRUE(PumpUntil([&] { return rec_.created.size() > created; }, kLimitMs));
    if (rec_.created.size() <= created) return 0;
    id_ = rec_.created.back();
    EXPECT_TRUE(PumpUntil([&] { return rec_.load_ends.size() > ends; }, kLimitMs));
    return id_;
  }
  easy_cef::RootWindowGtk* Root() {
    return dynamic_cast<easy_cef::RootWindowGtk*>(
        MainContext::Get()->GetRootWindowManager()->GetRootWindowById(id_).get());
  }
  easy_cef::OsrWindow* Osr() {
    auto* root = Root();
    auto* bw = root ? dynamic_cast<easy_cef::BrowserWindowOsrGtk*>(root->browser_window()) : nullptr;
    return bw ? bw->osr_window() : nullptr;
  }
  // The placeholder's top-left on the screen.
  kit::POINT Origin() {
    kit::RECT w;
    kit::GetWindowRect(dlg_->GetHWND(), &w);
    const kit::RECT p = placeholder_->GetPos();
    return kit::POINT{w.left + p.left, w.top + p.top};
  }
  bool WaitEvent(const std::string& text) {
    return PumpUntil([&] {
      for (const auto& n : rec_.notified) {
        if (n.first == "ev" && !n.rest.empty() && easy_cef::VariantToUtf8(&n.rest[0]) == text)
          return true;
      }
      return false;
    }, kLimitMs);
  }
  std::string Events() {
    std::string all;
    for (const auto& n : rec_.notified) {
      if (n.first == "ev" && !n.rest.empty()) all += easy_cef::VariantToUtf8(&n.rest[0]) + "|";
    }
    return all;
  }
  bool Click(int x, int y, int repeat = 1) {
    const kit::POINT o = Origin();
    return XDoTool({"mousemove", std::to_string(o.x + x), std::to_string(o.y + y)}) &&
           XDoTool({"click", "--repeat", std::to_string(repeat), "--delay", "60", "1"});
  }
  // The frame on the screen has the page: waits for |pixel| at (x, y).
  bool WaitPixel(int x, int y, unsigned pixel) {
    const kit::POINT o = Origin();
    return PumpUntil([&] { return ScreenPixel(o.x + x, o.y + y) == pixel; }, kLimitMs);
  }

  test_support::ServedPages pages_;
  Recorder rec_;
  int id_ = 0;
};

constexpr char kBlocksPage[] =
    "<body style='margin:0;background:#fff'>"
    "<div style='position:absolute;left:10px;top:10px;width:200px;height:100px;background:#f00'></div>"
    "<div style='position:absolute;left:250px;top:40px;width:120px;height:220px;background:#00f'></div>"
    "<p style='position:absolute;left:20px;top:300px;font:20px sans-serif'>Off screen, on screen</p>"
    "</body>";

TEST_F(OsrWebKitTest, APageDrawnOffScreenLooksLikeTheSamePageDrawnWindowed) {
  const std::string url = pages_.Write("blocks.html", kBlocksPage);
  ASSERT_NE(Open(url, false), 0);
  ASSERT_FALSE(Root()->UsesOffScreen());
  ASSERT_TRUE(WaitPixel(300, 100, 0x0000FF));
  PumpFor(300);
  const kit::POINT o = Origin();
  const int w = 400, h = 360;
  const auto windowed = ScreenRegion(o.x, o.y, w, h);
  CloseBrowser();

  ASSERT_NE(Open(url, true), 0);
  ASSERT_TRUE(Root()->UsesOffScreen());
  ASSERT_TRUE(Osr());
  ASSERT_TRUE(WaitPixel(300, 100, 0x0000FF));
  EXPECT_TRUE(WaitPixel(50, 50, 0xFF0000));
  PumpFor(300);
  const auto offscreen = ScreenRegion(o.x, o.y, w, h);
  EXPECT_LT(Difference(windowed, offscreen, 8), 0.01);
  const auto& counters = Osr()->renderer().counters();
  EXPECT_GE(counters.full_uploads, 1);
  EXPECT_GE(counters.renders, 1);
}

TEST_F(OsrWebKitTest, DirtyRectanglesUploadSubImagesAndAWholeViewPaintUploadsTheTexture) {
  ASSERT_NE(Open(pages_.Write("blocks.html", kBlocksPage), true), 0);
  ASSERT_TRUE(WaitPixel(300, 100, 0x0000FF));
  easy_cef::OsrWindow* osr = Osr();
  ASSERT_TRUE(osr);
  const int vw = osr->renderer().view_width(), vh = osr->renderer().view_height();
  ASSERT_GT(vw, 0);
  std::vector<uint32_t> buffer(static_cast<size_t>(vw) * vh, 0xFF00FF00u);  // opaque green
  const auto before = osr->renderer().counters();
  osr->OnPaint(engine::PET_VIEW, {{0, 0, vw, vh}}, buffer.data(), vw, vh);
  EXPECT_EQ(osr->renderer().counters().full_uploads, before.full_uploads + 1);
  EXPECT_EQ(osr->renderer().counters().sub_uploads, before.sub_uploads);
  osr->OnPaint(engine::PET_VIEW, {{0, 0, 10, 10}, {20, 20, 5, 5}}, buffer.data(), vw, vh);
  EXPECT_EQ(osr->renderer().counters().full_uploads, before.full_uploads + 1);
  EXPECT_EQ(osr->renderer().counters().sub_uploads, before.sub_uploads + 2);
  // Rectangles reaching outside the buffer are cut to it, not read past it.
  osr->OnPaint(engine::PET_VIEW, {{vw - 5, vh - 5, 50, 50}, {-10, -10, 5, 5}}, buffer.data(), vw, vh);
  EXPECT_EQ(osr->renderer().counters().sub_uploads, before.sub_uploads + 3);
  // The green shows where the page was blue.
  EXPECT_TRUE(WaitPixel(300, 100, 0x00FF00));

  // A real page changing one small element, once told to after its first
  // paint reached the screen: the engine sends its damage.
  NewWindow();
  ASSERT_NE(Open(pages_.Write("tick.html",
                              "<body style='margin:0'><div id=d style='width:40px;height:20px;"
                              "background:#f00'></div><script>"
                              "KemoApp.RegisterCppNotifyCppFunc('tick',function(){"
                              "document.getElementById('d').style.background='#00f';});"
                              "</script></body>"),
                 true),
            0);
  osr = Osr();
  ASSERT_TRUE(osr);
  ASSERT_TRUE(WaitPixel(20, 10, 0xFF0000));
  const int paints = osr->renderer().counters().full_uploads + osr->renderer().counters().sub_uploads;
  const platform::VariantList none;
  ASSERT_TRUE(easy_cef::NotifyJS(id_, "tick", &none));
  // The change reaches the screen through a later paint (WebKit's offscreen
  // window reports its damage as the whole view here).
  EXPECT_TRUE(WaitPixel(20, 10, 0x0000FF));
  EXPECT_GT(osr->renderer().counters().full_uploads + osr->renderer().counters().sub_uploads, paints);
}

TEST_F(OsrWebKitTest, TransparentBackgroundShowsTheGradientAndTheBackgroundImageIsBehindThePage) {
  const std::string url = pages_.Write(
      "clear.html",
      "<html style='background:transparent'><body style='margin:0;background:transparent'>"
      "<div style='width:100px;height:100px;background:#0f0'></div></body></html>");
  ASSERT_NE(Open(url, true, 0), 0);
  easy_cef::OsrWindow* osr = Osr();
  ASSERT_TRUE(osr);
  EXPECT_TRUE(osr->renderer().IsTransparent());
  EXPECT_EQ(osr->renderer().ClearColor(), (std::array<float, 4>{0, 0, 0, 0}));
  ASSERT_TRUE(WaitPixel(50, 50, 0x00FF00));
  const kit::RECT p = placeholder_->GetPos();
  const kit::POINT o = Origin();
  // Red towards the bottom, blue towards the top, through the page.
  const unsigned bottom = ScreenPixel(o.x + p.width() / 2, o.y + p.height() - 3);
  const unsigned top = ScreenPixel(o.x + p.width() / 2, o.y + 3);
  EXPECT_GT((bottom >> 16) & 0xFF, 200u) << std::hex << bottom;
  EXPECT_LT(bottom & 0xFF, 60u) << std::hex << bottom;
  EXPECT_GT(top & 0xFF, 200u) << std::hex << top;
  EXPECT_LT((top >> 16) & 0xFF, 60u) << std::hex << top;
  NewWindow();

  // An image (yellow) behind the transparent page.
  const std::string image = (pages_.path() / "back.png").string();
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 16);
  gdk_pixbuf_fill(pb, 0xFFFF00FFu);
  ASSERT_TRUE(gdk_pixbuf_save(pb, image.c_str(), "png", nullptr, nullptr));
  g_object_unref(pb);
  ASSERT_NE(Open(url, true, 0, image), 0);
  ASSERT_TRUE(WaitPixel(50, 50, 0x00FF00));
  EXPECT_TRUE(WaitPixel(p.width() / 2, p.height() - 3, 0xFFFF00));
  EXPECT_TRUE(WaitPixel(p.width() / 2, 3, 0xFFFF00));
  NewWindow();

  // An image that does not load: nothing behind the page, no failure.
  ASSERT_NE(Open(url, true, 0, (pages_.path() / "missing.png").string()), 0);
  ASSERT_TRUE(WaitPixel(50, 50, 0x00FF00));
  const kit::POINT o2 = Origin();
  const unsigned again = ScreenPixel(o2.x + p.width() / 2, o2.y + p.height() - 3);
  EXPECT_GT((again >> 16) & 0xFF, 200u) << std::hex << again;
}

TEST_F(OsrWebKitTest, ClicksWheelTypingFocusAndModifiedKeysReachThePage) {
  ASSERT_NE(Open(pages_.Write("input.html", kInputPage), true), 0);
  ASSERT_TRUE(WaitPixel(100, 100, 0x00CC00));
  ASSERT_TRUE(Click(100, 80));
  ASSERT_TRUE(WaitEvent("down 0 1 100,80")) << Events();
  ASSERT_TRUE(WaitEvent("up 0 1")) << Events();
  // Two quick clicks in place: a double click.
  PumpFor(700);
  ASSERT_TRUE(Click(150, 90, 2));
  EXPECT_TRUE(WaitEvent("down 0 2 150,90")) << Events();
  EXPECT_TRUE(WaitEvent("dblclick")) << Events();
  // The wheel.
  ASSERT_TRUE(XDoTool({"click", "5"}));
  EXPECT_TRUE(WaitEvent("wheel down")) << Events();
  ASSERT_TRUE(XDoTool({"click", "4"}));
  EXPECT_TRUE(WaitEvent("wheel up")) << Events();
  // Typing into the field.
  ASSERT_TRUE(Click(60, 265));
  ASSERT_TRUE(XDoTool({"type", "--delay", "50", "hi7"}));
  EXPECT_TRUE(WaitEvent("value hi7")) << Events();
  ASSERT_TRUE(XDoTool({"key", "BackSpace"}));
  EXPECT_TRUE(WaitEvent("value hi")) << Events();
  ASSERT_TRUE(XDoTool({"key", "ctrl+shift+a"}));
  EXPECT_TRUE(WaitEvent("key 65 ctrl=true shift=true")) << Events();
  // Focus leaves and comes back with the host's Hide and Show.
  auto* root = Root();
  root->browser_window()->Hide();
  EXPECT_TRUE(WaitEvent("blur")) << Events();
  root->browser_window()->Show();
  EXPECT_TRUE(WaitEvent("focus")) << Events();
}

TEST_F(OsrWebKitTest, AnOpenDropDownListIsDrawnInTheViewAndPicksAnItem) {
  const std::string page =
      "<body style='margin:0;background:#fff'>"
      "<select id=s style='position:absolute;right:0;top:40px;width:150px;height:30px'>"
      "<option>alpha</option><option>beta beta beta beta beta beta beta beta</option>"
      "<option>gamma</option></select><script>document.getElementById('s').onchange="
      "function(){KemoApp.JSNotifyCppFunc('ev','picked '+this.value);};</script></body>";
  ASSERT_NE(Open(pages_.Write("select.html", page), true), 0);
  easy_cef::OsrWindow* osr = Osr();
  ASSERT_TRUE(osr);
  const kit::RECT p = placeholder_->GetPos();
  PumpFor(500);
  ASSERT_TRUE(Click(p.width() - 75, 55));
  ASSERT_TRUE(PumpUntil([&] { return osr->renderer().popup_rect().width > 0; }, kLimitMs));
  const engine::Rect popup = osr->renderer().popup_rect();
  const engine::Rect reported = osr->renderer().original_popup_rect();
  // Inside the view, and the list (white with a grey frame) drawn there.
  EXPECT_LE(popup.x + popup.width, osr->renderer().view_width());
  EXPECT_GE(popup.x, 0);
  EXPECT_EQ(popup.y, reported.y);
  EXPECT_TRUE(PumpUntil([&] { return osr->renderer().counters().popup_uploads >= 1; }, kLimitMs));
  // The third item.
  ASSERT_TRUE(Click(popup.x + 20, popup.y + 2 * 20 + 10));
  EXPECT_TRUE(WaitEvent("picked gamma")) << Events();
  EXPECT_TRUE(PumpUntil([&] { return osr->renderer().popup_rect().width == 0; }, kLimitMs));
}

TEST_F(OsrWebKitTest, ShiftDragRotatesThePageAndReleaseSnapsBack) {
  ASSERT_NE(Open(pages_.Write("blocks.html", kBlocksPage), true), 0);
  ASSERT_TRUE(WaitPixel(300, 100, 0x0000FF));
  easy_cef::OsrWindow* osr = Osr();
  ASSERT_TRUE(osr);
  const kit::POINT o = Origin();
  ASSERT_TRUE(XDoTool({"mousemove", std::to_string(o.x + 200), std::to_string(o.y + 200)}));
  ASSERT_TRUE(XDoTool({"keydown", "shift"}));
  ASSERT_TRUE(XDoTool({"mousedown", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return osr->is_rotating(); }));
  ASSERT_TRUE(XDoTool({"mousemove", std::to_string(o.x + 260), std::to_string(o.y + 230)}));
  EXPECT_TRUE(PumpUntil([&] { return osr->renderer().spin_x() != 0; }));
  EXPECT_TRUE(PumpUntil([&] { return osr->scheduled_renders() >= 1; }));
  // Rotated about both axes the quad no longer covers the corner.
  const unsigned corner = ScreenPixel(o.x + 2, o.y + 2);
  EXPECT_NE(corner, 0xFFFFFFu) << std::hex << corner;
  ASSERT_TRUE(XDoTool({"mouseup", "1"}));
  ASSERT_TRUE(XDoTool({"keyup", "shift"}));
  ASSERT_TRUE(PumpUntil([&] { return !osr->is_rotating(); }));
  EXPECT_EQ(osr->renderer().spin_x(), 0.0f);
  EXPECT_TRUE(WaitPixel(2, 2, 0xFFFFFF));
}

TEST_F(OsrWebKitTest, ZeroHugeAndStormingSizesAndPaintsAfterCloseAreHarmless) {
  ASSERT_NE(Open(pages_.Write("blocks.html", kBlocksPage), true), 0);
  ASSERT_TRUE(WaitPixel(300, 100, 0x0000FF));
  auto* root = Root();
  auto* bw = root->browser_window();
  bw->SetBounds(0, 0, 0, 0);
  PumpFor(200);
  bw->SetBounds(0, 0, 100000, 100000);
  PumpFor(500);
  for (int i = 0; i < 60; ++i) {
    bw->SetBounds(0, 0, 200 + i * 7, 150 + i * 5);
    PumpFor(5);
  }
  const kit::RECT p = placeholder_->GetPos();
  bw->SetBounds(0, 0, p.width(), p.height());
  EXPECT_TRUE(WaitPixel(300, 100, 0x0000FF));
  EXPECT_TRUE(WaitPixel(50, 50, 0xFF0000));
  // A paint arriving after close reaches nobody.
  auto handler = std::static_pointer_cast<easy_cef::ClientHandlerOsr>(bw->GetClientHandler());
  auto render = handler->GetRenderHandler();
  CloseBrowser();
  const uint32_t pixel = 0;
  render->OnPaint(engine::PET_VIEW, {{0, 0, 1, 1}}, &pixel, 1, 1);
  engine::Rect r;
  EXPECT_FALSE(render->GetViewRect(r));
  PumpFor(200);
}

// Run in a child without OpenGL (GDK_GL=disable): the off-screen flag
// gives a windowed browser that still loads and draws.
TEST_F(OsrWebKitTest, FallbackChild) {
  if (!getenv("JRN_OSR_FALLBACK_CHILD")) GTEST_SKIP() << "run by WithoutOpenGlAWindowedBrowserIsMade";
  EXPECT_FALSE(kit::GlArea::CanCreateContext());
  ASSERT_NE(Open(pages_.Write("blocks.html", kBlocksPage), true), 0);
  EXPECT_FALSE(Root()->UsesOffScreen());
  EXPECT_TRUE(WaitPixel(300, 100, 0x0000FF));
}

TEST(OsrFallbackTest, WithoutOpenGlAWindowedBrowserIsMade) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const pid_t child = fork();
  if (child == 0) {
    setenv("GDK_GL", "disable", 1);
    setenv("JRN_OSR_FALLBACK_CHILD", "1", 1);
    execl("/proc/self/exe", "osr_webkit_test", "--gtest_filter=OsrWebKitTest.FallbackChild",
          nullptr);
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace jrn::browser_test
