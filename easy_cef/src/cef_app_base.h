// The application object with every engine default.
#ifndef JRN_EASY_CEF_SRC_CEF_APP_BASE_H_
#define JRN_EASY_CEF_SRC_CEF_APP_BASE_H_

#include "platform/engine/app.h"

namespace jrn::easy_cef {

class CefAppBase : public engine::App {
 public:
  CefAppBase() = default;
  ~CefAppBase() override = default;
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_CEF_APP_BASE_H_
