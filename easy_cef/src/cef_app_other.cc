/*
 * Logs only construction and destruction; everything else keeps CefAppBase's engine defaults.
 */
#include "easy_cef/src/cef_app_other.h"

#include "platform/engine/engine_log.h"

namespace jrn::easy_cef {

CefAppOther::CefAppOther() { ENGINE_LOG(INFO) << "jrn::easy_cef::CefAppOther::CefAppOther"; }

CefAppOther::~CefAppOther() { ENGINE_LOG(INFO) << "jrn::easy_cef::CefAppOther::~CefAppOther"; }

}  // namespace jrn::easy_cef
