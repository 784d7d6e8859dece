// The application object of a sub-process that is neither browser nor
// renderer.
#ifndef JRN_EASY_CEF_SRC_CEF_APP_OTHER_H_
#define JRN_EASY_CEF_SRC_CEF_APP_OTHER_H_

#include "easy_cef/src/cef_app_base.h"

namespace jrn::easy_cef {

class CefAppOther : public CefAppBase {
 public:
  CefAppOther();
  ~CefAppOther() override;
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_CEF_APP_OTHER_H_
