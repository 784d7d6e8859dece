// Menu controls: "Menu" (a vertical layout carrying the item colours and
// font) and "MenuElement" (a text item, or a separator line with
// line="true"). Window thread only.
#ifndef JRN_PLATFORM_KIT_MENU_H_
#define JRN_PLATFORM_KIT_MENU_H_

#include <cstdint>
#include <string>

#include "platform/kit/control.h"

namespace jrn::kit {

class Menu : public Container {
 public:
  Menu() : Container(true) {}
  std::string GetClass() const override { return "Menu"; }
  bool SetAttribute(const std::string& name, const std::string& value) override;

  struct ItemStyle {
    int font = -1;
    uint32_t text = 0xFF000000;
    uint32_t hot_text = 0xFF000000;
    uint32_t selected_text = 0xFF000000;
    uint32_t disabled_text = 0xFF808080;
    uint32_t hot_bk = 0;
    uint32_t selected_bk = 0;
    uint32_t disabled_bk = 0;
  };
  const ItemStyle& item_style() const { return style_; }

 private:
  ItemStyle style_;
};

class MenuElement : public Label {
 public:
  std::string GetClass() const override { return "MenuElement"; }
  bool SetAttribute(const std::string& name, const std::string& value) override;
  void Paint(PaintContext& pc) override;

  bool IsLine() const { return line_; }
  bool IsEnabled() const { return enabled_; }
  void SetHot(bool hot);
  void SetSelected(bool selected);
  bool IsHot() const { return hot_; }

  // The colours in use: from the enclosing Menu unless the item sets its
  // own text colour.
  uint32_t CurrentTextColor() const;
  uint32_t CurrentBkColor() const;

 private:
  const Menu::ItemStyle* Style() const;
  bool line_ = false;
  bool enabled_ = true;
  bool hot_ = false;
  bool selected_ = false;
  bool own_text_color_ = false;
  uint32_t line_color_ = 0xFF808080;
  RECT line_padding_;
};

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_MENU_H_
