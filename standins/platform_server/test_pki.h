// A private certificate authority and a server certificate for loopback
// tests and the demo, made fresh with OpenSSL (no key is ever committed).
#ifndef STANDINS_PLATFORM_SERVER_TEST_PKI_H_
#define STANDINS_PLATFORM_SERVER_TEST_PKI_H_

#include <string>
#include <vector>

namespace jrn::standins {

constexpr long kTestServerLifetime = 30L * 24 * 3600;

struct TestPki {
  std::string ca_file;     // PEM certificate of the test-only CA
  std::string cert_file;   // PEM server certificate signed by it
  std::string key_file;    // PEM private key of the server certificate
};

// Writes "test-only-ca.pem", "test-only-server.pem" and
// "test-only-server.key" into |dir| (which must exist). The server
// certificate names |dns_names| (wildcards allowed) and |ip_addresses|
// and ends |server_seconds_left| from now. False (with a message on
// standard error) when anything fails.
bool GenerateTestPki(const std::string& dir,
                     const std::vector<std::string>& dns_names,
                     const std::vector<std::string>& ip_addresses, TestPki* out,
                     long server_seconds_left = kTestServerLifetime);

}  // namespace jrn::standins

#endif  // STANDINS_PLATFORM_SERVER_TEST_PKI_H_
