// A button with a tick box before its text that the window turns on and
// off on each click (then reports the click). Window thread only.
#ifndef JRN_PLATFORM_KIT_CHECK_BOX_H_
#define JRN_PLATFORM_KIT_CHECK_BOX_H_

#include <string>

#include "platform/kit/button.h"

namespace jrn::kit {

class CheckBox : public Button {
 public:
  CheckBox();
  std::string GetClass() const override { return "CheckBox"; }
  // "selected" as in the skins' Option control.
  bool SetAttribute(const std::string& name, const std::string& value) override;
  void Paint(PaintContext& pc) override;

  bool IsChecked() const { return checked_; }
  void SetChecked(bool checked);

 private:
  bool checked_ = false;
  uint32_t box_color_ = 0xFF2D8CF0;
};

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_CHECK_BOX_H_
