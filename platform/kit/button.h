// Clickable text and a progress bar: the controls a small dialog needs
// (the updater's window). Window thread only.
#ifndef JRN_PLATFORM_KIT_BUTTON_H_
#define JRN_PLATFORM_KIT_BUTTON_H_

#include <string>

#include "platform/kit/control.h"

namespace jrn::kit {

// A label that the window reports as "click" (Notify) when the left button
// is pressed and released on it while it is enabled. The background turns
// "hotbkcolor" under the pointer; a disabled one draws "disabledtextcolor".
class Button : public Label {
 public:
  std::string GetClass() const override { return "Button"; }
  bool SetAttribute(const std::string& name, const std::string& value) override;
  void Paint(PaintContext& pc) override;

  bool IsEnabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  void SetHot(bool hot);

 private:
  bool enabled_ = true;
  bool hot_ = false;
  uint32_t hot_bk_color_ = 0;
  uint32_t disabled_text_color_ = 0xFFA0A0A0;
};

// A bar filled to value / (max - min), with an optional centred text.
class Progress : public Label {
 public:
  std::string GetClass() const override { return "Progress"; }
  bool SetAttribute(const std::string& name, const std::string& value) override;
  void Paint(PaintContext& pc) override;

  int GetValue() const { return value_; }
  // Clamped to [min, max].
  void SetValue(int value);

 private:
  int min_ = 0;
  int max_ = 100;
  int value_ = 0;
  uint32_t fore_color_ = 0xFF2D8CF0;
};

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_BUTTON_H_
