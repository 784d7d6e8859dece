// The window that takes an off-screen browser's place: an OpenGL surface in
// the host's native area that shows the browser's paints through the
// renderer and turns the surface's input into the browser's input events.
// Engine UI thread (the window thread) only; other threads post there.
#ifndef JRN_EASY_CEF_SRC_OSR_WINDOW_H_
#define JRN_EASY_CEF_SRC_OSR_WINDOW_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "easy_cef/src/client_handler_osr.h"
#include "easy_cef/src/osr_renderer.h"
#include "platform/engine/offscreen.h"
#include "platform/engine/request_context_handler.h"
#include "platform/engine/runtime.h"
#include "platform/kit/gl_area.h"

namespace jrn::easy_cef {

class OsrWindow : public ClientHandlerOsr::OsrDelegate,
                  public kit::GlArea::Delegate,
                  public std::enable_shared_from_this<OsrWindow> {
 public:
  // Implemented by the browser window.
  class Delegate {
   public:
    // The surface exists (its toolkit widget).
    virtual void OnOsrNativeWindowCreated(engine::WindowHandle handle) = 0;
    virtual ~Delegate() = default;
  };

  // Delay of a scheduled (rotation) render.
  static constexpr int kRenderDelayMs = 33;

  // |delegate| (not owned) may be null.
  OsrWindow(Delegate* delegate, const OsrRendererSettings& settings);
  ~OsrWindow() override;

  // Makes the surface in |parent| (a native child area) at |rect| and asks
  // the engine for the browser. False when the surface or the browser
  // cannot be had.
  bool CreateBrowser(engine::WindowHandle parent, int x, int y, int width, int height,
                     std::shared_ptr<ClientHandlerOsr> handler,
                     const engine::BrowserSettings& settings,
                     std::shared_ptr<engine::RequestContextHandler> context,
                     const std::string& url);
  void Show();
  void Hide();
  void SetBounds(int x, int y, int width, int height);
  void SetFocus();
  void SetDeviceScaleFactor(float factor);
  float device_scale_factor() const { return device_scale_factor_; }
  // Forgets the browser window (it is going).
  void DetachDelegate() { delegate_ = nullptr; }

  // ClientHandlerOsr::OsrDelegate
  void OnAfterCreated(engine::BrowserPtr browser) override;
  void OnBeforeClose(engine::BrowserPtr browser) override;
  bool GetViewRect(engine::Rect& rect) override;
  void OnPopupShow(bool show) override;
  void OnPopupSize(const engine::Rect& rect) override;
  void OnPaint(engine::PaintElementType type, const std::vector<engine::Rect>& dirty,
               const void* buffer, int width, int height) override;
  void OnCursorChange(const std::string& cursor) override;

  // kit::GlArea::Delegate
  void OnGlRealize() override;
  void OnGlRender(int width, int height) override;
  void OnGlUnrealize() override;
  void OnGlResize(int width, int height) override;
  void OnGlInput(const kit::GlInput& input) override;

  // Schedules one render kRenderDelayMs from now unless one is pending.
  void Invalidate();

  const OsrRenderer& renderer() const { return renderer_; }
  bool render_pending() const { return render_pending_; }
  int scheduled_renders() const { return scheduled_renders_; }
  bool is_rotating() const { return is_rotating_; }
  int last_click_count() const { return last_click_count_; }
  kit::GlArea* gl_area() const { return gl_area_.get(); }
  // Coordinates: device (surface) pixels to the view's logical pixels and
  // back, rounded down; a point inside the popup is moved by its offset.
  int DeviceToLogical(int value) const;
  int LogicalToDevice(int value) const;
  void ApplyPopupOffset(int& x, int& y) const;

  // Tests: the host input goes to, the double-click rules, the task poster
  // of scheduled renders, and a client size without a surface.
  void SetHostForTesting(engine::OffscreenHost* host) { host_for_testing_ = host; }
  void SetDoubleClickRulesForTesting(kit::GlArea::DoubleClick rules) { double_click_ = rules; }
  void SetTaskPosterForTesting(std::function<void(int, std::function<void()>)> poster) {
    post_task_ = std::move(poster);
  }
  void SetClientSizeForTesting(int width, int height);

 private:
  engine::OffscreenHost* Host() const;
  void Render();
  void RenderFrame();
  void ReleaseGl();
  uint32_t Modifiers(const kit::GlInput& input) const;
  bool IsOverPopup(int x, int y) const;
  bool CancelsPreviousClick(const kit::GlInput& input) const;
  void HandleMouse(const kit::GlInput& input);
  void HandleKey(const kit::GlInput& input);

  Delegate* delegate_;
  OsrRenderer renderer_;
  std::unique_ptr<kit::GlArea> gl_area_;
  engine::BrowserPtr browser_;
  int client_width_ = 0;
  int client_height_ = 0;
  float device_scale_factor_ = 0;
  bool hidden_ = false;
  bool painting_popup_ = false;
  bool render_pending_ = false;
  int scheduled_renders_ = 0;
  bool is_rotating_ = false;
  int last_x_ = 0;
  int last_y_ = 0;
  int last_click_x_ = 0;
  int last_click_y_ = 0;
  kit::GlInput::Button last_click_button_ = kit::GlInput::kLeft;
  int last_click_count_ = 0;
  uint32_t last_click_time_ = 0;
  bool last_mouse_down_on_view_ = false;
  bool gl_failed_logged_ = false;
  kit::GlArea::DoubleClick double_click_;
  std::function<void(int, std::function<void()>)> post_task_;
  engine::OffscreenHost* host_for_testing_ = nullptr;
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_OSR_WINDOW_H_
