/*
 * Parses the skin attributes of Menu and MenuElement and picks an item's colours from its state.
 * Menu only stores an ItemStyle; each MenuElement reaches it through its parent, so an item
 * outside a Menu keeps its Label colours. Disabled wins over selected, and selected over hot.
 */
#include "platform/kit/menu.h"

#include "platform/kit/skin_values.h"

namespace jrn::kit {

bool Menu::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "itemfont") return ParseInt(value, &style_.font);
  if (name == "itemtextcolor") return ParseColor(value, &style_.text);
  if (name == "itemhottextcolor") return ParseColor(value, &style_.hot_text);
  if (name == "itemselectedtextcolor") return ParseColor(value, &style_.selected_text);
  if (name == "itemdisabledtextcolor") return ParseColor(value, &style_.disabled_text);
  if (name == "itemhotbkcolor") return ParseColor(value, &style_.hot_bk);
  if (name == "itemselectedbkcolor") return ParseColor(value, &style_.selected_bk);
  if (name == "itemdisabledbkcolor") return ParseColor(value, &style_.disabled_bk);
  return Container::SetAttribute(name, value);
}

bool MenuElement::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "line") return ParseBool(value, &line_);
  if (name == "linecolor") return ParseColor(value, &line_color_);
  if (name == "linepadding") return ParseRect(value, &line_padding_);
  if (name == "enabled") return ParseBool(value, &enabled_);
  // The value still goes to Label to parse; the flag makes the item's own colour beat the menu's
  // normal text colour, but not its state colours.
  if (name == "textcolor") own_text_color_ = true;
  return Label::SetAttribute(name, value);
}

const Menu::ItemStyle* MenuElement::Style() const {
  auto* menu = dynamic_cast<const Menu*>(parent());
  return menu ? &menu->item_style() : nullptr;
}

void MenuElement::SetHot(bool hot) {
  if (hot_ == hot) return;
  hot_ = hot;
  Invalidate();
}

void MenuElement::SetSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  Invalidate();
}

uint32_t MenuElement::CurrentTextColor() const {
  const Menu::ItemStyle* s = Style();
  // Not in a Menu: the Label's own colour.
  if (!s) return text_color_;
  if (!enabled_) return s->disabled_text;
  if (selected_) return s->selected_text;
  if (hot_) return s->hot_text;
  return own_text_color_ ? text_color_ : s->text;
}

uint32_t MenuElement::CurrentBkColor() const {
  const Menu::ItemStyle* s = Style();
  if (s) {
    // A style background of 0 counts as unset, so that state falls through: a disabled, selected
    // item with disabled_bk 0 uses selected_bk.
    if (!enabled_ && s->disabled_bk) return s->disabled_bk;
    if (selected_ && s->selected_bk) return s->selected_bk;
    if (hot_ && s->hot_bk) return s->hot_bk;
  }
  return bk_color_;
}

}  // namespace jrn::kit
