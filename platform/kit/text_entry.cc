/*
 * An editable text box built on Label. It keeps its text as UTF-8 in text_, appends typed or
 * input-method text one whole character at a time under a byte limit, and removes characters only
 * from the end. There is no cursor position: all editing happens at the end of the text. Focus
 * changes only repaint; the window decides which box has focus.
 */
#include "platform/kit/text_entry.h"

#include "platform/kit/skin_values.h"

namespace jrn::kit {
namespace {

// Length of the UTF-8 sequence that starts with |lead|; 0 for a byte that
// cannot start one.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

TextEntry::TextEntry() {
  align_ = kLeft;
  text_padding_ = RECT{6, 4, 6, 4};
}

// "maxchar" must be a positive integer; the colours use ParseColor's formats, and any other name
// goes to Label.
bool TextEntry::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "maxchar") {
    int max = 0;
    if (!ParseInt(value, &max) || max <= 0) return false;
    max_bytes_ = static_cast<size_t>(max);
    return true;
  }
  if (name == "prompt") {
    prompt_ = value;
    return true;
  }
  if (name == "prompttextcolor") return ParseColor(value, &prompt_color_);
  if (name == "focusbordercolor") return ParseColor(value, &focus_border_color_);
  return Label::SetAttribute(name, value);
}

// Walks |utf8| by lead-byte length without checking continuation bytes; a bad lead byte or a
// truncated final sequence drops the rest of the input. Carriage returns, newlines in single-line
// boxes and other control characters except tab are skipped. Input stops at the first character
// that would pass the limit: with 3998 of 4000 bytes used, "aé" takes 'a' (3999) and stops at 'é'
// (2 bytes, 4001).
bool TextEntry::InsertText(const std::string& utf8) {
  std::string taken;
  for (size_t i = 0; i < utf8.size();) {
    const size_t length = SequenceLength(static_cast<unsigned char>(utf8[i]));
    if (length == 0 || i + length > utf8.size()) break;  // not UTF-8: the rest is dropped
    const std::string character = utf8.substr(i, length);
    i += length;
    const unsigned char first = static_cast<unsigned char>(character[0]);
    if (first == '\r') continue;
    if (first == '\n' && !multiline_) continue;
    if (first < 0x20 && first != '\n' && first != '\t') continue;
    if (text_.size() + taken.size() + length > max_bytes_) break;
    taken += character;
  }
  if (taken.empty()) return false;
  SetText(text_ + taken);
  return true;
}

// Steps back over continuation bytes (10xxxxxx) to the lead byte. For "aé" = 61 C3 A9, end moves
// from 2 (A9) to 1 (C3), leaving "a".
void TextEntry::DeleteBackward() {
  if (text_.empty()) return;
  size_t end = text_.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) --end;
  SetText(text_.substr(0, end));
}

// Repaints only when the focus state really changes.
void TextEntry::SetFocus(bool focused) {
  if (focused_ == focused) return;
  focused_ = focused;
  Invalidate();
}

}  // namespace jrn::kit
