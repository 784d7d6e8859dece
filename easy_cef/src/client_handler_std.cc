/*
 * Windowed handler: it passes false for off-screen to the common handler, which does all the work,
 * and only logs its construction and destruction.
 */
#include "easy_cef/src/client_handler_std.h"

#include "platform/engine/engine_log.h"

namespace jrn::easy_cef {

ClientHandlerStd::ClientHandlerStd(Delegate* delegate, const std::string& startup_url)
    : ClientHandler(delegate, false, startup_url) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::ClientHandlerStd::ClientHandlerStd";
}

ClientHandlerStd::~ClientHandlerStd() {
  ENGINE_LOG(INFO) << "jrn::easy_cef::ClientHandlerStd::~ClientHandlerStd";
}

}  // namespace jrn::easy_cef
