// A control that owns a native child area at its rectangle (a window with
// its own handle), moved and sized with the control, filled with the
// control's background colour. Other native content (a browser view) can
// be put into it through native_host_gtk.h. Window thread only.
#ifndef JRN_PLATFORM_KIT_NATIVE_HOST_H_
#define JRN_PLATFORM_KIT_NATIVE_HOST_H_

#include <memory>
#include <string>

#include "platform/kit/control.h"

namespace jrn::kit {

class NativeHost : public Control {
 public:
  NativeHost();
  ~NativeHost() override;
  std::string GetClass() const override { return "NativeHost"; }
  void Init(ControlHost* host) override;
  void SetPos(const RECT& pos) override;
  void SetVisible(bool visible) override;
  void Paint(PaintContext& pc) override;

  // The child area's handle; null before Init.
  HWND GetHWND() const;
  // Background of the child area; repaints it.
  void SetAreaColor(uint32_t argb);

 protected:
  // The child area got a new size (its WM_SIZE).
  virtual void OnAreaSized(int width, int height) {}
  // The child area's window procedure; the default gives WM_SIZE to
  // OnAreaSized and ignores the rest.
  virtual LRESULT AreaProc(UINT message, WPARAM wparam, LPARAM lparam);

 public:
  class Area;  // the toolkit side; defined by the backend

 private:
  friend class Area;
  std::unique_ptr<Area> area_;
  uint32_t area_color_ = 0;
  bool area_color_set_ = false;
};

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_NATIVE_HOST_H_
