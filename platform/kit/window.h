// A top-level window drawn from a skin: the kit's window implementation
// base. Derived windows name their class and skin and handle messages;
// everything else (layout, painting, caption drag, size box, closing) is
// the kit's default. Window thread only; the object must outlive its
// window unless OnFinalMessage deletes it.
#ifndef JRN_PLATFORM_KIT_WINDOW_H_
#define JRN_PLATFORM_KIT_WINDOW_H_

#include <memory>
#include <string>

#include "platform/kit/control.h"
#include "platform/kit/skin_document.h"
#include "platform/kit/types.h"

namespace jrn::kit {

// A control's or the window's notification ("windowinit", "click", ...).
struct Notification {
  std::string type;
  Control* sender = nullptr;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

class WindowImplBase : public ControlHost {
 public:
  WindowImplBase();
  ~WindowImplBase() override;
  WindowImplBase(const WindowImplBase&) = delete;
  WindowImplBase& operator=(const WindowImplBase&) = delete;

  // Reads the skin, creates the native window (shown when |style| has
  // WS_VISIBLE) and sends WM_CREATE. The skin's size replaces cx/cy.
  // Null on failure, with the reason in last_error().
  HWND Create(HWND parent, const std::u16string& title, DWORD style,
              DWORD ex_style, int x = 0, int y = 0, int cx = 0, int cy = 0);
  HWND GetHWND() const { return hwnd_; }
  void ShowWindow(bool show = true, bool take_focus = true);
  // Centres on the parent unless it is minimised, otherwise on the work
  // area of the monitor nearest the parent (or this window); the window is
  // then moved inside that work area where it would stick out.
  void CenterWindow();
  // Posts WM_CLOSE with |code| in wParam.
  void Close(UINT code = 1);
  const std::string& last_error() const { return last_error_; }

  Control* GetRoot() const { return root_.get(); }
  Control* FindControl(const std::string& name) const;
  const SkinDocument& skin() const { return skin_; }
  DWORD GetStyle() const { return style_; }
  void SetStyle(DWORD style) { style_ = style; }
  DWORD GetExStyle() const { return ex_style_; }
  // Takes effect before the window is shown (no taskbar entry for
  // WS_EX_TOOLWINDOW).
  void SetExStyle(DWORD ex_style);
  SIZE GetMinInfo() const { return skin_.min_size; }
  void SetMinInfo(int cx, int cy);

  // --- What derived windows provide or override. ---
  virtual std::u16string GetWindowClassName() const = 0;
  virtual std::u16string GetSkinFolder() const { return u""; }
  virtual std::u16string GetSkinFile() const = 0;
  // Every message of the window. The default gives WM_CREATE, WM_CLOSE,
  // WM_DESTROY and WM_SIZE to the On* handlers, others to
  // HandleCustomMessage, and what nobody handled to DefWindowProc.
  virtual LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  virtual LRESULT HandleCustomMessage(UINT message, WPARAM wparam,
                                      LPARAM lparam, bool& handled);
  // After the window is gone (WM_NCDESTROY); may delete this object.
  virtual void OnFinalMessage(HWND hwnd) {}
  // Once, after the controls are built.
  virtual void InitWindow() {}
  // Notifications; "windowinit" comes once, after the first layout.
  virtual void Notify(const Notification& msg) {}
  // Builds a control for a skin tag the kit does not know; null for none.
  virtual Control* CreateControl(const std::string& tag) { return nullptr; }
  virtual LRESULT OnCreate(UINT message, WPARAM wparam, LPARAM lparam, bool& handled);
  virtual LRESULT OnClose(UINT message, WPARAM wparam, LPARAM lparam, bool& handled);
  virtual LRESULT OnDestroy(UINT message, WPARAM wparam, LPARAM lparam, bool& handled);
  virtual LRESULT OnSize(UINT message, WPARAM wparam, LPARAM lparam, bool& handled);
  // Enter and Escape pressed in the window (when no child took them).
  // Default: Escape closes the window (Close()), Enter does nothing.
  virtual LRESULT ResponseDefaultKeyEvent(WPARAM key);

  // Virtual-key codes passed to ResponseDefaultKeyEvent.
  static constexpr WPARAM VK_RETURN = 0x0D;
  static constexpr WPARAM VK_ESCAPE = 0x1B;

  // ControlHost.
  HWND GetHostWindow() const override { return hwnd_; }
  FontSpec GetFont(int id) const override;
  void Invalidate(const RECT& area) override;
  void NeedLayout() override;

 protected:
  // The kit's own handling of a message (what DefWindowProc does on
  // Windows, plus the kit's paint manager).
  LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  // For menu windows: a popup without taskbar entry or focus stealing.
  void SetPopup(bool popup) { popup_ = popup; }
  // A click on a control (menu windows override). The default reports an
  // enabled Button as a "click" notification.
  virtual void OnControlClick(Control* control);
  // The control under the pointer changed (null: none). The default lights
  // the Button under it.
  virtual void OnControlHover(Control* control);

 public:
  class Native;  // the toolkit side; defined by the backend

 private:
  friend class Native;
  bool BuildControls();
  void Layout();
  void DestroyNative(bool notify);

  HWND hwnd_ = nullptr;
  HWND parent_ = nullptr;
  Control* hot_control_ = nullptr;  // the Button lit under the pointer
  DWORD style_ = 0;
  DWORD ex_style_ = 0;
  bool popup_ = false;
  SkinDocument skin_;
  std::unique_ptr<Control> root_;
  std::unique_ptr<Native> native_;
  std::string last_error_;
};

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_WINDOW_H_
