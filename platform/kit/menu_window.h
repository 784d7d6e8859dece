// A popup menu window built from a menu skin. A click on an item sends
// WM_MENUCLICK (1145) to the owner with the item's name (const char16_t*,
// valid during the call) and closes the menu; a click outside it or Escape
// closes it without a message. Window thread only. The object deletes
// itself when its window is gone.
#ifndef JRN_PLATFORM_KIT_MENU_WINDOW_H_
#define JRN_PLATFORM_KIT_MENU_WINDOW_H_

#include <string>

#include "platform/kit/window.h"

namespace jrn::kit {

class MenuWindow : public WindowImplBase {
 public:
  // Creates the menu (hidden) at |point|, owned by |owner|. Null when the
  // skin cannot be built; |error| then says why.
  static MenuWindow* Create(HWND owner, const std::u16string& skin_file, POINT point,
                            std::string* error = nullptr);

  // Moves the menu so that its lower-left corner is at |point| (keeping its
  // size), or as near as the point's monitor allows, and shows it.
  void ShowWithLowerLeftAt(POINT point);
  // Shows the menu where it is and takes the pointer, so that a click
  // elsewhere closes it.
  void Popup();

  std::u16string GetWindowClassName() const override { return u"MenuWnd"; }
  std::u16string GetSkinFile() const override { return skin_file_; }
  LRESULT HandleCustomMessage(UINT message, WPARAM wparam, LPARAM lparam,
                              bool& handled) override;
  void OnFinalMessage(HWND hwnd) override;
  LRESULT ResponseDefaultKeyEvent(WPARAM key) override;

 protected:
  void OnControlClick(Control* control) override;
  void OnControlHover(Control* control) override;

 private:
  MenuWindow(HWND owner, std::u16string skin_file);
  ~MenuWindow() override;
  void GrabPointer();
  void Ungrab();

  HWND owner_;
  std::u16string skin_file_;
  Control* hot_ = nullptr;
  bool grabbed_ = false;
  unsigned long grab_handler_ = 0;
};

// Where a menu of |width| x |height| goes for ShowWithLowerLeftAt(|point|)
// inside the work area |area| (an empty area: no adjustment).
POINT MenuOrigin(POINT point, int width, int height, RECT area);

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_MENU_WINDOW_H_
