// Where the start-up refusals show their message box. The window kit
// installs a modal GTK error box; until one is installed the text is logged
// at ERROR. Tests install a recorder.
#ifndef LAUNCHER_LOGIC_ERROR_BOX_H_
#define LAUNCHER_LOGIC_ERROR_BOX_H_

#include "base/string_w.h"

class ErrorBox {
 public:
  virtual ~ErrorBox() = default;
  // Modal: returns when the user closed the box. Caller's thread (the
  // window thread during start-up).
  virtual void Show(const jrn::base::StringW& text,
                    const jrn::base::StringW& caption) = 0;
};

// Not owned; |box| must outlive every later ShowErrorBox. Null removes it.
void SetErrorBox(ErrorBox* box);
// MessageBoxW(no owner, text, caption, MB_ICONERROR).
void ShowErrorBox(const jrn::base::StringW& text,
                  const jrn::base::StringW& caption);

#endif  // LAUNCHER_LOGIC_ERROR_BOX_H_
