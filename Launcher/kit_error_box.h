// The start-up refusals' message box, drawn by the window kit.
#ifndef LAUNCHER_KIT_ERROR_BOX_H_
#define LAUNCHER_KIT_ERROR_BOX_H_

#include "Launcher/Logic/ErrorBox.h"

class KitErrorBox : public ErrorBox {
 public:
  // Window thread. Without a display the text goes to the log only.
  void Show(const jrn::base::StringW& text, const jrn::base::StringW& caption) override;
};

#endif  // LAUNCHER_KIT_ERROR_BOX_H_
