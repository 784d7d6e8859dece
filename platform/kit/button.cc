/*
 * Parses the skin attributes of buttons and progress bars and repaints them only when their state
 * really changes.
 */
#include "platform/kit/button.h"

#include <algorithm>

#include "platform/kit/skin_values.h"

namespace jrn::kit {

bool Button::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "hotbkcolor") return ParseColor(value, &hot_bk_color_);
  if (name == "disabledtextcolor") return ParseColor(value, &disabled_text_color_);
  if (name == "enabled") {
    // Only the exact words "true" and "false" are accepted.
    if (value != "true" && value != "false") return false;
    enabled_ = value == "true";
    return true;
  }
  return Label::SetAttribute(name, value);
}

void Button::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Disabling clears the hot state, so no hot background stays behind.
  if (!enabled) hot_ = false;
  Invalidate();
}

void Button::SetHot(bool hot) {
  // While disabled, a request to go hot is treated as not hot.
  hot = hot && enabled_;
  if (hot_ == hot) return;
  hot_ = hot;
  Invalidate();
}

bool Progress::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "min") return ParseInt(value, &min_);
  if (name == "max") return ParseInt(value, &max_) && max_ > min_;
  if (name == "value") {
    int v = 0;
    if (!ParseInt(value, &v)) return false;
    value_ = v;
    return true;
  }
  if (name == "forecolor") return ParseColor(value, &fore_color_);
  return Label::SetAttribute(name, value);
}

void Progress::SetValue(int value) {
  // With min 0 and max 100, a value of 150 becomes 100. An unchanged value skips the repaint.
  value = std::clamp(value, min_, max_);
  if (value_ == value) return;
  value_ = value;
  Invalidate();
}

}  // namespace jrn::kit
