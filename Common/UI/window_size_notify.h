// The placeholder's size listener.
#ifndef COMMON_UI_WINDOW_SIZE_NOTIFY_H_
#define COMMON_UI_WINDOW_SIZE_NOTIFY_H_

#include "base/string_w.h"

class WindowSizeNotify {
 public:
  virtual ~WindowSizeNotify() = default;
  // A placeholder's native area changed size; |name| is the placeholder's
  // skin name ("webMain", "webOrder"). Window thread.
  virtual void OnSizeChanged(const jrn::base::StringW& name) = 0;
};

#endif  // COMMON_UI_WINDOW_SIZE_NOTIFY_H_
