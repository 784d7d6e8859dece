// A windowed browser: the engine's own widget inside the host's native
// area. Engine UI thread (the window thread).
#ifndef JRN_EASY_CEF_SRC_BROWSER_WINDOW_STD_GTK_H_
#define JRN_EASY_CEF_SRC_BROWSER_WINDOW_STD_GTK_H_

#include <string>

#include "easy_cef/src/browser_window.h"

namespace jrn::easy_cef {

class BrowserWindowStdGtk : public BrowserWindow {
 public:
  BrowserWindowStdGtk(Delegate* delegate, const std::string& startup_url);
  ~BrowserWindowStdGtk() override;

  void CreateBrowser(engine::WindowHandle parent, int x, int y, int width, int height,
                     const engine::BrowserSettings& settings,
                     std::shared_ptr<engine::RequestContextHandler> context) override;
  void Show() override;
  // Sizes the browser to 0 x 0 in place; it stays shown.
  void Hide() override;
  void SetBounds(int x, int y, int width, int height) override;
  void SetFocus(bool focus) override;
  engine::WindowHandle GetWindowHandle() const override;

 private:
  int x_ = 0;
  int y_ = 0;
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_BROWSER_WINDOW_STD_GTK_H_
