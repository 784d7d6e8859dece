// The placeholder control ("PlaceHolder"): a native child area at the
// control's rectangle, where a browser lives. Window thread only.
#ifndef COMMON_UI_PLACE_HOLDER_H_
#define COMMON_UI_PLACE_HOLDER_H_

#include <cstdint>

#include "Common/UI/window_size_notify.h"
#include "platform/kit/native_host.h"

class PlaceHolder : public jrn::kit::NativeHost {
 public:
  static constexpr char kClassName[] = "PlaceHolder";

  std::string GetClass() const override { return kClassName; }
  // AARRGGBB, handed to the child area (its alpha is ignored there).
  void SetBkColor(uint32_t argb);
  // |listener| is not owned and must outlive the control or be reset.
  void SetSizeNotify(WindowSizeNotify* listener) { listener_ = listener; }
  // GetHWND() (the child area, null before initialisation) and GetPos()
  // (the control's rectangle) come from the kit.

 protected:
  void OnAreaSized(int width, int height) override;

 private:
  WindowSizeNotify* listener_ = nullptr;
};

#endif  // COMMON_UI_PLACE_HOLDER_H_
