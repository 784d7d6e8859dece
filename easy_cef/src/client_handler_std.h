// The client handler of a windowed browser (the engine draws into its own
// widget). Engine UI thread.
#ifndef JRN_EASY_CEF_SRC_CLIENT_HANDLER_STD_H_
#define JRN_EASY_CEF_SRC_CLIENT_HANDLER_STD_H_

#include <string>

#include "easy_cef/src/client_handler.h"

namespace jrn::easy_cef {

class ClientHandlerStd : public ClientHandler {
 public:
  ClientHandlerStd(Delegate* delegate, const std::string& startup_url);
  ~ClientHandlerStd() override;
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_CLIENT_HANDLER_STD_H_
