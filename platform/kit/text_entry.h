// A box the user types text into (the skins' "Edit"): the window gives it
// the keyboard when it is clicked, through the toolkit's input method, so
// composed and non-Latin input works. Window thread only.
#ifndef JRN_PLATFORM_KIT_TEXT_ENTRY_H_
#define JRN_PLATFORM_KIT_TEXT_ENTRY_H_

#include <string>

#include "platform/kit/control.h"

namespace jrn::kit {

class TextEntry : public Label {
 public:
  TextEntry();
  std::string GetClass() const override { return "Edit"; }
  // "maxchar" (bytes of UTF-8, default 4000), "prompt" (shown while
  // empty), "prompttextcolor", "focusbordercolor".
  bool SetAttribute(const std::string& name, const std::string& value) override;
  void Paint(PaintContext& pc) override;

  // Appends |utf8| as far as "maxchar" allows (whole characters); line
  // breaks only when "multiline". False when nothing was taken.
  bool InsertText(const std::string& utf8);
  // Removes the last character.
  void DeleteBackward();
  bool HasFocus() const { return focused_; }
  void SetFocus(bool focused);
  bool IsMultiline() const { return multiline_; }

 private:
  size_t max_bytes_ = 4000;
  std::string prompt_;
  uint32_t prompt_color_ = 0xFFA0A0A0;
  uint32_t focus_border_color_ = 0xFF2D8CF0;
  bool focused_ = false;
};

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_TEXT_ENTRY_H_
