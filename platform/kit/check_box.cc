#include "platform/kit/check_box.h"

#include "platform/kit/skin_values.h"

namespace jrn::kit {
namespace {

constexpr int kBoxSize = 14;
constexpr int kBoxGap = 8;

}  // namespace

CheckBox::CheckBox() {
  align_ = kLeft;
  // The text starts 14 + 8 = 22 pixels in, after the box and the gap.
  text_padding_.left = kBoxSize + kBoxGap;
}

bool CheckBox::SetAttribute(const std::string& name, const std::string& value) {
  // The box state comes from "selected"; all other names go on to Button.
  if (name == "selected") return ParseBool(value, &checked_);
  if (name == "boxcolor") return ParseColor(value, &box_color_);
  return Button::SetAttribute(name, value);
}

void CheckBox::SetChecked(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  Invalidate();
}

}  // namespace jrn::kit
