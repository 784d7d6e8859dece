#include "standins/platform_server/server_deployment.h"

namespace jrn::standins {

PlatformServerOptions StandardServerOptions() {
  PlatformServerOptions options;
  options.addresses = {kApiAddress, kAltAddress, kDnsAddress};
  options.blackhole_address = kBlackholeAddress;
  options.httpdns_account = kTestAccount;
  options.httpdns_secret = kTestSecret;
  return options;
}

std::string HttpsHost(const PlatformServer& server, const std::string& name) {
  return name + ":" + std::to_string(server.https_port());
}

Deployment DeploymentFor(const PlatformServer& server) {
  Deployment d;
  // Each name yields a production host and a test host, for example "user.platform.test:<https
  // port>", and both are pinned to kApiAddress.
  const char* names[] = {"api", "user", "common", "store", "product"};
  for (const char* name : names) {
    d.api_hosts.push_back(HttpsHost(server, std::string(name) + ".platform.test"));
    d.api_test_hosts.push_back(HttpsHost(server, std::string(name) + ".test.platform.test"));
    d.host_addresses[std::string(name) + ".platform.test"] = kApiAddress;
    d.host_addresses[std::string(name) + ".test.platform.test"] = kApiAddress;
  }
  d.host_addresses[kDownHost] = kRefusedAddress;
  d.host_addresses[kBlackHost] = kBlackholeAddress;
  d.host_addresses[kAltHost] = kAltAddress;
  // The first name, api.platform.test, serves channel configuration and updates.
  d.channel_host = d.api_hosts[0];
  d.update_host = d.api_hosts[0];
  // HttpDNS is reached on the plain HTTP port, not the HTTPS one.
  d.httpdns_addresses = {std::string(kDnsAddress) + ":" + std::to_string(server.http_port())};
  d.httpdns_account_id = kTestAccount;
  d.httpdns_secret = kTestSecret;
  d.httpdns_allow_local = true;  // the stand-in answers with loopback addresses
  d.web_client_url = "https://" + HttpsHost(server, kApiHost) + "/index.html";
  d.chat_url = "https://" + HttpsHost(server, kApiHost) + "/chat.html";
  d.platform_web_address = "https://" + HttpsHost(server, kApiHost) + "/";
  d.product_display_name = u"测试平台";
  d.ca_file = server.ca_file();
  d.update_signing_key = server.UpdateSigningPublicKeyHex();
  return d;
}

}  // namespace jrn::standins
