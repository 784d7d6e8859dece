// Windows virtual-key codes of GDK key values: the codes the launcher's key
// rules speak (F12 is 123), for every widget that reports keys.
#ifndef JRN_PLATFORM_KIT_WINDOWS_KEY_CODE_GTK_H_
#define JRN_PLATFORM_KIT_WINDOWS_KEY_CODE_GTK_H_

#include <gdk/gdk.h>

namespace jrn::kit {

// 0 for a key without a code here.
inline int WindowsKeyCode(guint keyval) {
  // F1 to F24 run upward from 0x70, so F12 gives 0x70 + 11 = 0x7B = 123.
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return 0x70 + static_cast<int>(keyval - GDK_KEY_F1);
  // Lower-case letters get the upper-case code, so 'q' and 'Q' both give 0x51 and Shift does not
  // change the code.
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + static_cast<int>(keyval - GDK_KEY_a);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + static_cast<int>(keyval - GDK_KEY_A);
  // The top-row digits give their ASCII codes, 0x30 to 0x39.
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + static_cast<int>(keyval - GDK_KEY_0);
  // Keypad digits get their own range, 0x60 to 0x69, so KP_7 gives 0x67 and differs from the
  // top-row 7.
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return 0x60 + static_cast<int>(keyval - GDK_KEY_KP_0);
  switch (keyval) {
    case GDK_KEY_BackSpace: return 0x08;
    // GDK reports Shift+Tab as ISO_Left_Tab, and this maps it back to the Tab code.
    case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: return 0x09;
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: return 0x0D;
    // The left and right keys of each modifier give one shared code.
    case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: return 0x10;
    case GDK_KEY_Control_L: case GDK_KEY_Control_R: return 0x11;
    case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: return 0x12;
    case GDK_KEY_Pause: return 0x13;
    case GDK_KEY_Caps_Lock: return 0x14;
    case GDK_KEY_Escape: return 0x1B;
    case GDK_KEY_space: return 0x20;
    case GDK_KEY_Page_Up: return 0x21;
    case GDK_KEY_Page_Down: return 0x22;
    case GDK_KEY_End: return 0x23;
    case GDK_KEY_Home: return 0x24;
    case GDK_KEY_Left: return 0x25;
    case GDK_KEY_Up: return 0x26;
    case GDK_KEY_Right: return 0x27;
    case GDK_KEY_Down: return 0x28;
    case GDK_KEY_Insert: return 0x2D;
    case GDK_KEY_Delete: return 0x2E;
    // Each shifted and unshifted punctuation pair shares one code, so ':' gives 0xBA as ';' does.
    case GDK_KEY_semicolon: case GDK_KEY_colon: return 0xBA;
    case GDK_KEY_equal: case GDK_KEY_plus: return 0xBB;
    case GDK_KEY_comma: case GDK_KEY_less: return 0xBC;
    case GDK_KEY_minus: case GDK_KEY_underscore: return 0xBD;
    case GDK_KEY_period: case GDK_KEY_greater: return 0xBE;
    case GDK_KEY_slash: case GDK_KEY_question: return 0xBF;
    // Other keys give 0, including shifted digits such as '!' and the keypad operators.
    default: return 0;
  }
}

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_WINDOWS_KEY_CODE_GTK_H_
