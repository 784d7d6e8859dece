// The page origins the launcher lets use the page-script bridge: the web
// client's and the API hosts' over https, the configured start address's,
// and the deployment's own additions. Plain http only in test mode, where
// the web client may be served without TLS.
#ifndef LAUNCHER_UI_BRIDGE_ORIGINS_H_
#define LAUNCHER_UI_BRIDGE_ORIGINS_H_

#include <string>
#include <vector>

#include "Common/Utils/Deployment.h"

// |main_url| is the start address as configured (UTF-8), before the
// launcher adds its query.
std::vector<std::string> TrustedBridgeOrigins(const Deployment& deployment,
                                              const std::string& main_url, bool test_mode);

// Of those, the ones a page's main frame may have: the web client's and the
// start address's. The API hosts and the deployment's additions are
// trusted only as frames inside such a page.
std::vector<std::string> TrustedBridgeTopOrigins(const Deployment& deployment,
                                                 const std::string& main_url, bool test_mode);

#endif  // LAUNCHER_UI_BRIDGE_ORIGINS_H_
