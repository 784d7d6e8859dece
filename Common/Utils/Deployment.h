// Deployment values: the platform's hosts and addresses, the HttpDNS
// account and the product's display name. Read once from
// "Config/deployment.ini" beside the executable, or from the system-wide
// file that overrides it (see docs/network.md, docs/install.md).
// Nothing here has a built-in value; a missing file leaves every value
// empty, and requests that need one fail like an unreachable host.
#ifndef COMMON_UTILS_DEPLOYMENT_H_
#define COMMON_UTILS_DEPLOYMENT_H_

#include <map>
#include <vector>

#include "base/string_a.h"
#include "base/string_w.h"

using jrn::base::StringA;
using jrn::base::StringW;

struct Deployment {
  // The five API hosts in their fixed order (main API, user server, common
  // server, game-store API, product API), "name" or "name:port".
  std::vector<StringA> api_hosts;
  // Their test variants ("test" label after the first one unless given).
  std::vector<StringA> api_test_hosts;
  StringA channel_host;  // channel configuration; default api_hosts[0]
  StringA update_host;   // update service; default api_hosts[0]

  // HttpDNS service: "a.b.c.d" or "a.b.c.d:port", in the fixed order.
  std::vector<StringA> httpdns_addresses;
  StringA httpdns_account_id;  // six decimal digits
  StringA httpdns_secret;      // signing secret; never logged
  // Answers on loopback and private ranges are used (a deployment whose
  // services run on this machine or the local network); off by default.
  bool httpdns_allow_local = false;

  StringA web_client_url;        // default main page address
  StringA chat_url;              // customer-service chat page
  // Origins ("https://host[:port]") whose pages may use the page-script
  // bridge besides the web client's and the API hosts' ([web]
  // bridge_origins).
  std::vector<StringA> bridge_origins;
  StringA platform_web_address;  // PLATFORM_WEB_ADDRESS
  StringW product_display_name;  // ProductDisplayName

  // PEM bundle trusted in addition to the system's (test deployments);
  // absolute, or relative to the file's folder. Empty: system trust only.
  StringA ca_file;
  // Fixed host -> IPv4 address table for deployments whose host names no
  // resolver knows (the loopback stand-in). TLS still checks the name.
  std::map<StringA, StringA> host_addresses;

  // Ed25519 public key (64 hex digits) whose detached signature every
  // downloaded build must carry ([update] signing_key). Empty: only the
  // announced MD5 is checked.
  StringA update_signing_key;

  // Where the crash reporter sends its reports ([crash] upload_url), an
  // https URL under the same TLS rules. Empty: reports stay on disk.
  StringA crash_upload_url;
};

// The process's deployment, loaded on first use (thread-safe). A copy.
Deployment GetDeployment();
// Reads one file; false when it cannot be read (|out| then stays empty).
bool LoadDeploymentFile(const StringW& path, Deployment* out);
// Replaces the process's deployment (tests and tools).
void SetDeployment(const Deployment& deployment);
// The deployment file in force: the system-wide one when it is a readable
// file, else "Config/deployment.ini" beside the executable. The system-wide
// one replaces the installed one whole (docs/install.md).
StringW DeploymentFilePath();
// $XDG_CONFIG_DIRS' first entry (default /etc/xdg) + "/" + the executable's
// base name + "/deployment.ini", beside the registry stand-in.
StringW SystemDeploymentFilePath();
// A program that ships beside the launcher (the updater) uses the
// launcher's system-wide deployment file: |base_name| ("DovuVuzi") in
// place of its own. Before the deployment is first read.
void UseDeploymentOfProgram(const StringW& base_name);

#endif  // COMMON_UTILS_DEPLOYMENT_H_
