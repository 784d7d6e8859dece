// A stand-in server on loopback with the launcher's deployment pointing at
// it, fresh for each test.
#ifndef TESTS_NETWORK_NETWORK_FIXTURE_H_
#define TESTS_NETWORK_NETWORK_FIXTURE_H_

#include <gtest/gtest.h>

#include "Common/Utils/DNSUtils.h"
#include "Common/Utils/Deployment.h"
#include "Common/Utils/HttpRequestUtils.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/network/log_capture.h"

namespace jrn::test {

// Each test gets a newly started server, and the deployment is pointed at its ports.
class NetworkTest : public ::testing::Test {
 protected:
  // The server starts first so DeploymentFor can read its ports. The log is cleared last so setup
  // messages never count in a test's log checks.
  void SetUp() override {
    ASSERT_TRUE(server_.Start(standins::StandardServerOptions()));
    SetDeployment(standins::DeploymentFor(server_));
    CDNSUtils::ResetForTesting();
    LogCapture::Get().Clear();
  }
  // Restoring the default deployment keeps later tests from addressing the stopped server.
  void TearDown() override {
    server_.Stop();
    SetDeployment(Deployment());
  }

  // Https builds the URL through HttpsHost for a host name. Http uses a bare address with the
  // server's HTTP port.
  std::string Https(const std::string& host, const std::string& path) const {
    return "https://" + standins::HttpsHost(server_, host) + path;
  }
  std::string Http(const std::string& address, const std::string& path) const {
    return "http://" + address + ":" + std::to_string(server_.http_port()) + path;
  }

  standins::PlatformServer server_;
};

}  // namespace jrn::test

#endif  // TESTS_NETWORK_NETWORK_FIXTURE_H_
