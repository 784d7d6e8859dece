// Which page origins the launcher lets use the bridge, from its deployment,
// the configured start address and the test-mode switch.
#include "Launcher/UI/bridge_origins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Origins = std::vector<std::string>;

// Copies the test's string lists into the StringA vectors the Deployment fields hold, one element
// per item.
std::vector<StringA> A(const Origins& items) { return {items.begin(), items.end()}; }

// One table row: the deployment inputs, the start address, the test-mode switch and the exact
// ordered list TrustedBridgeOrigins must return.
struct Case {
  const char* name;
  // Only scheme, host and port count; path and query are cut off.
  std::string web_client;
  // Entries are host or host:port, each turned into an https origin.
  Origins api_hosts;
  // These count only when test_mode is true.
  Origins api_test_hosts;
  Origins extra;  // [web] bridge_origins
  std::string main_url;
  bool test_mode;
  // Compared with EXPECT_EQ, so both order and the absence of duplicates are checked.
  Origins want;
};

const Case kCases[] = {
    {"web client, no port", "https://web.p.test/index.html", {}, {}, {}, "", false,
     {"https://web.p.test"}},
    {"web client with a port, case folded, default port dropped",
     "https://Web.P.test:8443/app?x=1", {}, {}, {}, "", false, {"https://web.p.test:8443"}},
    {"web client on 443", "https://web.p.test:443/", {}, {}, {}, "", false,
     {"https://web.p.test"}},
    {"web client over http outside test mode: https only", "http://web.p.test/", {}, {}, {}, "",
     false, {"https://web.p.test"}},
    {"web client in test mode: http as well", "http://web.p.test:8080/", {}, {}, {}, "", true,
     {"https://web.p.test:8080", "http://web.p.test:8080"}},
    {"API hosts, test hosts left out", "", {"api.p.test:8443", "store.p.test"},
     {"api.test.p.test:8443"}, {}, "", false, {"https://api.p.test:8443", "https://store.p.test"}},
    {"API and test hosts in test mode, https only", "", {"api.p.test:8443"},
     {"api.test.p.test:8443", "store.test.p.test"}, {}, "", true,
     {"https://api.p.test:8443", "https://api.test.p.test:8443", "https://store.test.p.test"}},
    {"http start address outside test mode turns https", "", {}, {}, {},
     "http://start.p.test:8080/index?channel=1#top", false, {"https://start.p.test:8080"}},
    {"http start address kept in test mode", "", {}, {}, {}, "http://start.p.test/", true,
     {"https://start.p.test", "http://start.p.test"}},
    {"start address of no http(s) host adds nothing", "", {}, {}, {}, "javascript:alert(1)",
     false, {}},
    {"local start address adds nothing", "", {}, {}, {}, "file:///etc/passwd", true, {}},
    {"extra origins outside test mode: https only, malformed ignored", "", {}, {},
     {"https://extra.p.test:9443", "http://plain.p.test", "https://", "ftp://files.p.test",
      "https://user@evil.p.test", "https://bad host.p.test", "null", "extra.p.test",
      "https://x.p.test:99999", "HTTPS://Path.p.test/some/page"},
     "", false, {"https://extra.p.test:9443", "https://path.p.test"}},
    {"extra origins in test mode: http too, malformed still ignored", "", {}, {},
     {"https://extra.p.test:9443", "http://plain.p.test", "data:text/html,x", "http://"}, "", true,
     {"https://extra.p.test:9443", "http://plain.p.test"}},
    {"one origin named five ways is listed once", "https://web.p.test/", {"web.p.test:443"},
     {"web.p.test"}, {"https://WEB.p.test", "https://web.p.test:443/x"}, "https://web.p.test/a",
     true, {"https://web.p.test", "http://web.p.test"}},
    {"empty deployment", "", {}, {}, {}, "", false, {}},
    {"empty deployment in test mode", "", {}, {}, {}, "", true, {}},
};

TEST(BridgeOriginsTest, TrustedOriginsFromTheDeployment) {
  for (const Case& c : kCases) {
    // All rows run in one test, so this names the failing row.
    SCOPED_TRACE(c.name);
    Deployment deployment;
    deployment.web_client_url = c.web_client;
    deployment.api_hosts = A(c.api_hosts);
    deployment.api_test_hosts = A(c.api_test_hosts);
    deployment.bridge_origins = A(c.extra);
    // The chat window trusts its own page; the main bridge does not.
    deployment.chat_url = "https://chat.p.test/";
    // These two are set but occur in no want list, so each row also checks they add no origin.
    deployment.platform_web_address = "https://www.p.test/";
    deployment.update_host = "update.p.test";
    EXPECT_EQ(TrustedBridgeOrigins(deployment, c.main_url, c.test_mode), c.want);
  }
}

}  // namespace

namespace {

TEST(BridgeOriginsTest, OnlyTheWebClientAndTheStartAddressAreTrustedTops) {
  Deployment deployment;
  deployment.web_client_url = "https://web.p.test:8443/app";
  deployment.api_hosts = A({"api.p.test"});
  deployment.api_test_hosts = A({"api.test.p.test"});
  deployment.bridge_origins = A({"https://extra.p.test"});
  deployment.chat_url = "https://chat.p.test/";
  // In test mode each https top is followed by its http form, the web client's pair before the
  // start address's pair.
  struct TopCase {
    const char* name;
    std::string main_url;
    bool test_mode;
    Origins want;
  } cases[] = {
      {"web client only", "", false, {"https://web.p.test:8443"}},
      {"and the start address", "https://start.p.test/index", false,
       {"https://web.p.test:8443", "https://start.p.test"}},
      {"plain http too in test mode", "http://start.p.test/", true,
       {"https://web.p.test:8443", "http://web.p.test:8443", "https://start.p.test",
        "http://start.p.test"}},
  };
  for (const TopCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Tops are only the web client and the start address.
    const Origins tops = TrustedBridgeTopOrigins(deployment, c.main_url, c.test_mode);
    EXPECT_EQ(tops, c.want);
    // Every top is a trusted frame as well; the API hosts are frames only.
    const Origins all = TrustedBridgeOrigins(deployment, c.main_url, c.test_mode);
    for (const std::string& top : tops) {
      EXPECT_NE(std::find(all.begin(), all.end(), top), all.end()) << top;
    }
    EXPECT_NE(std::find(all.begin(), all.end(), "https://api.p.test"), all.end());
    EXPECT_EQ(std::find(tops.begin(), tops.end(), "https://api.p.test"), tops.end());
    EXPECT_EQ(std::find(tops.begin(), tops.end(), "https://extra.p.test"), tops.end());
  }
}

}  // namespace
