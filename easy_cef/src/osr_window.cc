/*
 * Joins a toolkit OpenGL area to an off-screen browser: it creates both, answers the engine's
 * view-size, popup, paint and cursor callbacks, and turns the area's input into engine mouse, key
 * and focus events. Paints reach the OsrRenderer only with the area's context current, then queue
 * a toolkit render in which OnGlRender draws. Sizes are held in device pixels and divided by the
 * scale factor for the engine. Browser calls go through Host(), which is null before
 * OnAfterCreated and after OnBeforeClose unless a test host is set. Posted tasks hold a weak
 * pointer, so they act only while a shared_ptr owns the window.
 */
#include "easy_cef/src/osr_window.h"

#include <cmath>
#include <cstdlib>

#include "platform/engine/engine_log.h"

namespace jrn::easy_cef {

// The double-click rules are read from the toolkit once; every posted callback goes through
// post_task_, which starts as the toolkit's delayed-task function.
OsrWindow::OsrWindow(Delegate* delegate, const OsrRendererSettings& settings)
    : delegate_(delegate),
      renderer_(settings),
      double_click_(kit::GlArea::DoubleClickRules()),
      post_task_(&kit::GlArea::PostDelayedTask) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::OsrWindow::OsrWindow";
}

OsrWindow::~OsrWindow() {
  ENGINE_LOG(INFO) << "jrn::easy_cef::OsrWindow::~OsrWindow";
  // GL objects are freed before the area is released, since ReleaseGl needs the area to make its
  // context current.
  ReleaseGl();
  gl_area_.reset();
}

bool OsrWindow::CreateBrowser(engine::WindowHandle parent, int x, int y, int width, int height,
                              std::shared_ptr<ClientHandlerOsr> handler,
                              const engine::BrowserSettings& settings,
                              std::shared_ptr<engine::RequestContextHandler> context,
                              const std::string& url) {
  // Fails only when no native area can be made; otherwise the result is that of
  // CreateOffscreenBrowser, and browser_ is only set later by OnAfterCreated.
  gl_area_ = kit::GlArea::Create(static_cast<kit::HWND>(parent), this);
  if (!gl_area_) {
    ENGINE_LOG(ERROR) << "jrn::easy_cef::OsrWindow::CreateBrowser without a native area";
    return false;
  }
  // Stored before the browser exists, clamped at 0, so the engine's first GetViewRect has a size.
  client_width_ = std::max(0, width);
  client_height_ = std::max(0, height);
  if (!renderer_.settings().background_image.empty()) {
    // An image that does not load leaves nothing behind the page.
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    // The image is only decoded here; the renderer uploads it at its next Render, when a context
    // is current.
    if (kit::GlArea::LoadImagePixels(renderer_.settings().background_image, &w, &h, &pixels)) {
      renderer_.SetBackgroundImage(std::move(pixels), w, h);
    }
  }
  if (delegate_) delegate_->OnOsrNativeWindowCreated(gl_area_->NativeWidget());
  (void)x;
  (void)y;  // the surface fills the host's area
  return engine::CreateOffscreenBrowser(handler, handler->GetRenderHandler(), url, settings,
                                        std::move(context));
}

engine::OffscreenHost* OsrWindow::Host() const {
  // A test host, when set, is used instead of the browser's own.
  if (host_for_testing_) return host_for_testing_;
  return browser_ ? engine::GetOffscreenHost(browser_) : nullptr;
}

void OsrWindow::Show() {
  engine::OffscreenHost* host = Host();
  // Without a host nothing changes, not even visibility.
  if (!host) return;
  if (gl_area_) gl_area_->SetVisible(true);
  // WasHidden(false) is sent only on a change from hidden, while focus is sent on every call.
  if (hidden_) {
    host->WasHidden(false);
    hidden_ = false;
  }
  host->SendFocusEvent(true);
}

void OsrWindow::Hide() {
  engine::OffscreenHost* host = Host();
  if (!host) return;
  if (gl_area_) gl_area_->SetVisible(false);
  // Focus leaves before the browser is told it is hidden.
  host->SendFocusEvent(false);
  if (!hidden_) {
    host->WasHidden(true);
    hidden_ = true;
  }
}

void OsrWindow::SetBounds(int, int, int width, int height) {
  // The surface fills the host's area, which the kit places; the view
  // follows the size the host asks for.
  if (!gl_area_ && !host_for_testing_) return;
  client_width_ = std::max(0, width);
  client_height_ = std::max(0, height);
  if (engine::OffscreenHost* host = Host()) host->WasResized();
}

void OsrWindow::SetFocus() {
  if (gl_area_) gl_area_->GrabFocus();
}

void OsrWindow::SetDeviceScaleFactor(float factor) {
  // An unchanged factor sends no resize.
  if (factor == device_scale_factor_) return;
  device_scale_factor_ = factor;
  if (engine::OffscreenHost* host = Host()) host->WasResized();
}

void OsrWindow::SetClientSizeForTesting(int width, int height) {
  // Unlike SetBounds, no clamping.
  client_width_ = width;
  client_height_ = height;
}

int OsrWindow::DeviceToLogical(int value) const {
  // Not set yet (0): device and logical pixels are the same.
  const float f = device_scale_factor_ > 0 ? device_scale_factor_ : 1.0f;
  // Rounds down: at factor 1.5, 301 device pixels give 200 logical (200.67), and -1 gives -1.
  return static_cast<int>(std::floor(value / f));
}

int OsrWindow::LogicalToDevice(int value) const {
  const float f = device_scale_factor_ > 0 ? device_scale_factor_ : 1.0f;
  // Rounds down too: 101 logical at 1.5 gives 151 (151.5).
  return static_cast<int>(std::floor(value * f));
}

void OsrWindow::ApplyPopupOffset(int& x, int& y) const {
  // Points over the drawn popup are shifted by how far GetPopupRectInView moved it, back to where
  // the engine placed it. Original x 750 drawn at 700: a click at 720 is sent as 770.
  if (IsOverPopup(x, y)) {
    x += renderer_.original_popup_rect().x - renderer_.popup_rect().x;
    y += renderer_.original_popup_rect().y - renderer_.popup_rect().y;
  }
}

bool OsrWindow::IsOverPopup(int x, int y) const {
  const engine::Rect& r = renderer_.popup_rect();
  return r.width > 0 && r.height > 0 && r.Contains(x, y);
}

// ClientHandlerOsr::OsrDelegate

void OsrWindow::OnAfterCreated(engine::BrowserPtr browser) {
  // Show is posted with delay 0 rather than called here, and the weak pointer drops it if the
  // window is gone by then.
  browser_ = browser;
  if (!gl_area_) return;
  std::weak_ptr<OsrWindow> weak = weak_from_this();
  post_task_(0, [weak] {
    if (auto self = weak.lock()) self->Show();
  });
}

void OsrWindow::OnBeforeClose(engine::BrowserPtr browser) {
  // Closing a browser other than the one kept is ignored; a null on either side counts as a match.
  if (browser_ && browser && browser_->GetIdentifier() != browser->GetIdentifier()) return;
  browser_.reset();
  // GL objects go before the area, since freeing them needs its context.
  ReleaseGl();
  gl_area_.reset();
}

bool OsrWindow::GetViewRect(engine::Rect& rect) {
  // Always succeeds, even before any size is known, which gives 0 x 0.
  rect = engine::Rect{0, 0, DeviceToLogical(client_width_), DeviceToLogical(client_height_)};
  return true;
}

void OsrWindow::OnPopupShow(bool show) {
  // Showing is left to OnPopupSize. On hide the popup's pixels are still in the view texture, so
  // the whole view is asked for again to paint over them.
  if (show) return;
  renderer_.OnPopupShow(false);
  if (engine::OffscreenHost* host = Host()) host->Invalidate(engine::PET_VIEW);
}

void OsrWindow::OnPopupSize(const engine::Rect& rect) {
  // The engine gives logical pixels, while the renderer and input work in device pixels, so each
  // field is scaled up before clamping.
  renderer_.OnPopupSize(engine::Rect{LogicalToDevice(rect.x), LogicalToDevice(rect.y),
                                     LogicalToDevice(rect.width), LogicalToDevice(rect.height)});
}

void OsrWindow::OnPaint(engine::PaintElementType type, const std::vector<engine::Rect>& dirty,
                        const void* buffer, int width, int height) {
  // A popup paint arriving from inside the Invalidate call below finds the context still current
  // from the view paint, so it goes straight to the renderer.
  if (painting_popup_) {
    renderer_.OnPaint(type, dirty, buffer, width, height);
    return;
  }
  if (!gl_area_ || !gl_area_->MakeCurrent()) {
    // No context (not realized yet, or lost): the paint is dropped and the
    // next realize asks for the whole view again.
    if (gl_area_ && !gl_failed_logged_ && !gl_area_->Error().empty()) {
      gl_failed_logged_ = true;
      ENGINE_LOG(ERROR) << "jrn::easy_cef::OsrWindow::OnPaint " << gl_area_->Error();
    }
    return;
  }
  renderer_.OnPaint(type, dirty, buffer, width, height);
  // Each view upload overwrites the popup in the shared texture, so the popup is requested again
  // while it has a size.
  if (type == engine::PET_VIEW && renderer_.popup_rect().width > 0 &&
      renderer_.popup_rect().height > 0) {
    if (engine::OffscreenHost* host = Host()) {
      painting_popup_ = true;
      host->Invalidate(engine::PET_POPUP);
      painting_popup_ = false;
    }
  }
  RenderFrame();
}

void OsrWindow::OnCursorChange(const std::string& cursor) {
  if (gl_area_) gl_area_->SetCursor(cursor);
}

// Rendering

void OsrWindow::RenderFrame() {
  // The toolkit presents the surface at its next frame; OnGlRender draws.
  if (gl_area_) gl_area_->QueueRender();
}

void OsrWindow::Invalidate() {
  // Coalesces: while a render is pending, further calls add nothing, so a fast drag queues at most
  // one render per kRenderDelayMs.
  if (render_pending_) return;
  render_pending_ = true;
  std::weak_ptr<OsrWindow> weak = weak_from_this();
  post_task_(kRenderDelayMs, [weak] {
    if (auto self = weak.lock()) self->Render();
  });
}

void OsrWindow::Render() {
  // Cleared first so a later Invalidate can schedule again; scheduled_renders_ counts only these
  // coalesced renders.
  render_pending_ = false;
  ++scheduled_renders_;
  RenderFrame();
}

void OsrWindow::ReleaseGl() {
  // Cleanup runs only when the context can be made current.
  if (gl_area_ && gl_area_->MakeCurrent()) renderer_.Cleanup();
}

// kit::GlArea::Delegate

void OsrWindow::OnGlRealize() {
  // Initialize resets the view size to 0, so nothing is drawn until the repaint asked for below
  // arrives.
  renderer_.Initialize();
  // A new context starts with an empty texture.
  if (engine::OffscreenHost* host = Host()) host->Invalidate(engine::PET_VIEW);
}

// The sizes are unused; the renderer draws at the size of the last view paint.
void OsrWindow::OnGlRender(int, int) { renderer_.Render(); }

// Objects of the lost context are deleted, so the next realize can create them again.
void OsrWindow::OnGlUnrealize() { renderer_.Cleanup(); }

void OsrWindow::OnGlResize(int width, int height) {
  // Unlike SetBounds, the sizes are taken unclamped and even without a host; the engine reads them
  // at its next GetViewRect.
  client_width_ = width;
  client_height_ = height;
  if (engine::OffscreenHost* host = Host()) host->WasResized();
}

uint32_t OsrWindow::Modifiers(const kit::GlInput& in) const {
  // Each held key or button sets its own engine flag; none held gives 0.
  uint32_t m = 0;
  if (in.shift) m |= engine::EVENTFLAG_SHIFT_DOWN;
  if (in.control) m |= engine::EVENTFLAG_CONTROL_DOWN;
  if (in.alt) m |= engine::EVENTFLAG_ALT_DOWN;
  if (in.caps_lock) m |= engine::EVENTFLAG_CAPS_LOCK_ON;
  if (in.left_down) m |= engine::EVENTFLAG_LEFT_MOUSE_BUTTON;
  if (in.middle_down) m |= engine::EVENTFLAG_MIDDLE_MOUSE_BUTTON;
  if (in.right_down) m |= engine::EVENTFLAG_RIGHT_MOUSE_BUTTON;
  return m;
}

void OsrWindow::OnGlInput(const kit::GlInput& in) {
  engine::OffscreenHost* host = Host();
  switch (in.type) {
    case kit::GlInput::kMouseMove:
    case kit::GlInput::kMouseLeave:
    case kit::GlInput::kButtonDown:
    case kit::GlInput::kButtonUp:
    case kit::GlInput::kWheel:
      HandleMouse(in);
      break;
    case kit::GlInput::kKeyDown:
    case kit::GlInput::kKeyUp:
      HandleKey(in);
      break;
    case kit::GlInput::kFocusIn:
    case kit::GlInput::kFocusOut:
      if (host) host->SendFocusEvent(in.type == kit::GlInput::kFocusIn);
      break;
    case kit::GlInput::kCaptureLost:
      // While a shift-drag rotation runs, losing capture is not passed on.
      if (!is_rotating_ && host) host->SendCaptureLostEvent();
      break;
    case kit::GlInput::kImeCommit:
      if (host) host->ImeCommitText(in.text);
      break;
  }
}

bool OsrWindow::CancelsPreviousClick(const kit::GlInput& in) const {
  // True when the pointer is more than the double-click distance from the last click on either
  // axis, or more than its time has passed; the times go through int64_t, so an earlier time gives
  // a negative difference. Distance 4, last click at 100,100: a press at 103,106 cancels, as 6 >
  // 4.
  return std::abs(in.x - last_click_x_) > double_click_.distance ||
         std::abs(in.y - last_click_y_) > double_click_.distance ||
         static_cast<int64_t>(in.time_ms) - static_cast<int64_t>(last_click_time_) >
             double_click_.time_ms;
}

void OsrWindow::HandleMouse(const kit::GlInput& in) {
  engine::OffscreenHost* host = Host();
  if (!host) return;
  int x = in.x, y = in.y;
  bool cancel_previous_click = false;
  // Only moves, presses and leaves are checked; a release never breaks a click series.
  if (in.type == kit::GlInput::kMouseMove || in.type == kit::GlInput::kButtonDown ||
      in.type == kit::GlInput::kMouseLeave) {
    cancel_previous_click = CancelsPreviousClick(in);
    // Moving or leaving too far, or too late, forgets the last click, so the next press starts
    // again at count 1.
    if ((in.type == kit::GlInput::kMouseMove || in.type == kit::GlInput::kMouseLeave) &&
        cancel_previous_click) {
      last_click_count_ = 0;
      last_click_x_ = last_click_y_ = 0;
      last_click_time_ = 0;
    }
  }
  engine::MouseEvent event;
  switch (in.type) {
    case kit::GlInput::kMouseMove:
      // During a shift-drag, moves spin the page instead of reaching the engine: the delta is the
      // pixel movement since the last move, and a render is scheduled.
      if (is_rotating_) {
        renderer_.IncrementSpin(static_cast<float>(x - last_x_), static_cast<float>(y - last_y_));
        last_x_ = x;
        last_y_ = y;
        Invalidate();
        return;
      }
      ApplyPopupOffset(x, y);
      event.x = DeviceToLogical(x);
      event.y = DeviceToLogical(y);
      event.modifiers = Modifiers(in);
      host->SendMouseMoveEvent(event, false);
      return;
    case kit::GlInput::kButtonDown: {
      // Capture, focus and the IME cursor are set for every press, including one that starts a
      // rotation.
      if (gl_area_) {
        gl_area_->SetCapture(true);
        gl_area_->GrabFocus();
        gl_area_->SetImeCursor(x, y);
      }
      // Shift with the left button starts a rotation drag; that press is not sent to the engine.
      if (in.shift && in.button == kit::GlInput::kLeft) {
        is_rotating_ = true;
        last_x_ = x;
        last_y_ = y;
        return;
      }
      // The same button inside the double-click rules raises the count, so a third quick left
      // click sends 3; another button or a cancel starts again at 1 from this position.
      if (cancel_previous_click || in.button != last_click_button_) {
        last_click_count_ = 1;
        last_click_x_ = x;
        last_click_y_ = y;
      } else {
        ++last_click_count_;
      }
      last_click_button_ = in.button;
      last_click_time_ = in.time_ms;
      // Remembers whether the press was outside the popup, for the release check below.
      last_mouse_down_on_view_ = !IsOverPopup(x, y);
      ApplyPopupOffset(x, y);
      event.x = DeviceToLogical(x);
      event.y = DeviceToLogical(y);
      event.modifiers = Modifiers(in);
      host->SendMouseClickEvent(event, static_cast<engine::MouseButtonType>(
                                           in.button == kit::GlInput::kLeft     ? engine::MBT_LEFT
                                           : in.button == kit::GlInput::kMiddle ? engine::MBT_MIDDLE
                                                                                : engine::MBT_RIGHT),
                                false, last_click_count_);
      return;
    }
    case kit::GlInput::kButtonUp: {
      if (gl_area_) gl_area_->SetCapture(false);
      // Ending a rotation sets the spin back to 0 and schedules a render, so the page returns
      // flat; this release is not sent to the engine.
      if (is_rotating_) {
        is_rotating_ = false;
        renderer_.SetSpin(0, 0);
        Invalidate();
        return;
      }
      const engine::Rect& popup = renderer_.popup_rect();
      const engine::Rect& original = renderer_.original_popup_rect();
      // A release over a popup that GetPopupRectInView moved, after a press outside it, is not
      // sent; over an unmoved popup the release goes out as usual.
      if (last_mouse_down_on_view_ && IsOverPopup(x, y) &&
          (original.x - popup.x != 0 || original.y - popup.y != 0)) {
        return;
      }
      ApplyPopupOffset(x, y);
      event.x = DeviceToLogical(x);
      event.y = DeviceToLogical(y);
      event.modifiers = Modifiers(in);
      // The release carries the same click count as its press.
      host->SendMouseClickEvent(event,
                                in.button == kit::GlInput::kLeft     ? engine::MBT_LEFT
                                : in.button == kit::GlInput::kMiddle ? engine::MBT_MIDDLE
                                                                     : engine::MBT_RIGHT,
                                true, last_click_count_);
      return;
    }
    case kit::GlInput::kWheel:
      // The toolkit only gives the surface wheel events over it.
      ApplyPopupOffset(x, y);
      event.x = DeviceToLogical(x);
      event.y = DeviceToLogical(y);
      event.modifiers = Modifiers(in);
      // With shift held, the vertical amount is sent as horizontal scrolling and the vertical
      // amount becomes 0.
      if (in.shift) host->SendMouseWheelEvent(event, in.wheel_dy, 0);
      else host->SendMouseWheelEvent(event, in.wheel_dx, in.wheel_dy);
      return;
    case kit::GlInput::kMouseLeave: {
      // The position comes from the pointer query when there is an area, else from the event, and
      // gets no popup offset.
      int px = in.x, py = in.y;
      if (gl_area_) gl_area_->GetPointer(&px, &py);
      event.x = DeviceToLogical(px);
      event.y = DeviceToLogical(py);
      event.modifiers = Modifiers(in);
      host->SendMouseMoveEvent(event, true);
      return;
    }
    default:
      return;
  }
}

void OsrWindow::HandleKey(const kit::GlInput& in) {
  engine::OffscreenHost* host = Host();
  if (!host) return;
  engine::OffscreenKeyEvent event;
  // Presses go out as RAWKEYDOWN and every other key event as KEYUP; no character event is built
  // here, while text committed by the input method goes through ImeCommitText.
  event.type = in.type == kit::GlInput::kKeyDown ? engine::OffscreenKeyEvent::RAWKEYDOWN
                                                 : engine::OffscreenKeyEvent::KEYUP;
  // Keys with Alt are the system keys of the Windows convention.
  event.is_system_key = in.alt;
  event.windows_key_code = in.windows_key_code;
  event.native_key_code = in.native_key_code;
  event.native_scan_code = in.scan_code;
  event.modifiers = Modifiers(in);
  host->SendKeyEvent(event);
}

}  // namespace jrn::easy_cef
