/*
 * Holds the installed box in an atomic pointer, so setting it and showing through it may happen on
 * different threads; with no box, the caption and text are logged as UTF-8 instead.
 */
#include "Launcher/Logic/ErrorBox.h"

#include <atomic>

#include "base/logging.h"
#include "base/string_conversions.h"

namespace {
std::atomic<ErrorBox*> g_error_box{nullptr};
}  // namespace

void SetErrorBox(ErrorBox* box) { g_error_box.store(box); }

void ShowErrorBox(const jrn::base::StringW& text, const jrn::base::StringW& caption) {
  if (ErrorBox* box = g_error_box.load()) {
    box->Show(text, caption);
    return;
  }
  LOG(ERROR) << jrn::base::WideToUtf8(caption).str() << ": "
             << jrn::base::WideToUtf8(text).str();
}
