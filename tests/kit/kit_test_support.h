// Shared pieces of the window tests: the display, the skin archive, a
// pump that runs GTK and the kit's queue, xdotool, and a test window.
#ifndef TESTS_KIT_KIT_TEST_SUPPORT_H_
#define TESTS_KIT_KIT_TEST_SUPPORT_H_

#include <functional>
#include <string>
#include <vector>

#include "Common/UI/dlg_base.h"
#include "Common/UI/window_size_notify.h"
#include "platform/kit/types.h"

// Initialises the window thread and the embedded skin; false without X.
bool SetUpKit();
// Runs events and dispatches queued messages until |done| or the limit.
bool PumpUntil(const std::function<bool()>& done, int limit_ms = 5000);
void PumpFor(int ms);
// Runs xdotool with |args| and waits for it, pumping meanwhile.
bool XDoTool(const std::vector<std::string>& args);
// Pixel (r, g, b) of the screen at (x, y).
unsigned ScreenPixel(int x, int y);

struct Received {
  jrn::kit::UINT message;
  jrn::kit::WPARAM wparam;
  std::u16string text;  // WM_MENUCLICK's item name
};

class TestDlg : public DlgBase, public WindowSizeNotify {
 public:
  explicit TestDlg(std::u16string skin, std::u16string cls = u"KitTestDlg")
      : skin_(std::move(skin)), cls_(std::move(cls)) {}
  std::u16string GetWindowClassName() const override { return cls_; }
  std::u16string GetSkinFile() const override { return skin_; }
  jrn::kit::LRESULT HandleMessage(jrn::kit::UINT m, jrn::kit::WPARAM w,
                                  jrn::kit::LPARAM l) override;
  void Notify(const jrn::kit::Notification& n) override {
    if (n.type == "windowinit") ++window_inits;
  }
  void OnSizeChanged(const jrn::base::StringW& name) override;

  bool review = true;
  jrn::base::StringW logo;
  bool keep_on_close = true;
  int window_inits = 0;
  int moves = 0;
  jrn::kit::WINDOWPOS last_move;
  std::vector<Received> received;
  std::vector<std::pair<std::u16string, jrn::kit::RECT>> size_reports;

 protected:
  bool IsReviewMode() const override { return review; }
  jrn::base::StringW GetLogoPath() const override { return logo; }

 private:
  std::u16string skin_;
  std::u16string cls_;
};

#endif  // TESTS_KIT_KIT_TEST_SUPPORT_H_
