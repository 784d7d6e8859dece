/*
 * Shows the error through the window kit's message box, falling back to the log.
 */
#include "Launcher/kit_error_box.h"

#include "base/logging.h"
#include "base/string_conversions.h"
#include "platform/kit/message_box.h"
#include "platform/kit/message_loop.h"

void KitErrorBox::Show(const jrn::base::StringW& text, const jrn::base::StringW& caption) {
  // Falls back when the window thread cannot start or the box returns 0.
  if (jrn::kit::InitWindowThread() &&
      jrn::kit::MessageBox(nullptr, text.str(), caption.str(), jrn::kit::MB_OK | jrn::kit::MB_ICONERROR) != 0) {
    return;
  }
  LOG(ERROR) << jrn::base::WideToUtf8(caption).str() << ": " << jrn::base::WideToUtf8(text).str();
}
