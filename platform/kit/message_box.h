// A modal message box: caption, text and icon as given, one OK button.
// Window thread; runs its own loop until closed (posted messages wait).
#ifndef JRN_PLATFORM_KIT_MESSAGE_BOX_H_
#define JRN_PLATFORM_KIT_MESSAGE_BOX_H_

#include <string>

#include "platform/kit/types.h"

namespace jrn::kit {

// |type| MB_OK, optionally | MB_ICONERROR. Returns IDOK when closed (also
// through the close button); 0 when no display can be had.
int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
               UINT type);

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_MESSAGE_BOX_H_
