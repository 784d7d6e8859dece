// Points the launcher's clients at a running stand-in: a deployment whose
// hosts are pinned to the stand-in's loopback addresses and whose CA file
// is the stand-in's test-only CA. For tests and benches.
#ifndef STANDINS_PLATFORM_SERVER_SERVER_DEPLOYMENT_H_
#define STANDINS_PLATFORM_SERVER_SERVER_DEPLOYMENT_H_

#include <string>

#include "Common/Utils/Deployment.h"
#include "standins/platform_server/platform_server.h"

namespace jrn::standins {

// Loopback roles. Nothing listens on kRefusedAddress; kBlackholeAddress
// never completes a connection.
constexpr char kApiAddress[] = "127.0.0.2";
constexpr char kAltAddress[] = "127.0.0.3";
constexpr char kDnsAddress[] = "127.0.0.4";
constexpr char kRefusedAddress[] = "127.0.0.8";
constexpr char kBlackholeAddress[] = "127.0.0.9";

// Host names of the test deployment (all in the stand-in's certificate).
constexpr char kApiHost[] = "api.platform.test";
constexpr char kDownHost[] = "down.platform.test";    // -> kRefusedAddress
constexpr char kBlackHost[] = "black.platform.test";  // -> kBlackholeAddress
constexpr char kAltHost[] = "alt.platform.test";      // -> kAltAddress

// A fixed test-only signing secret (32 hex digits) and account.
constexpr char kTestSecret[] = "0123456789abcdef0123456789abcdef";
constexpr char kTestAccount[] = "100000";

// Options for a stand-in on the roles above.
PlatformServerOptions StandardServerOptions();
// The deployment for |server|: five API hosts (and test variants) on
// kApiAddress, HttpDNS on kDnsAddress, the stand-in's CA.
Deployment DeploymentFor(const PlatformServer& server);
// "name:https_port".
std::string HttpsHost(const PlatformServer& server, const std::string& name);

}  // namespace jrn::standins

#endif  // STANDINS_PLATFORM_SERVER_SERVER_DEPLOYMENT_H_
