// The deployment configuration file.
#include "Common/Utils/Deployment.h"

#include <gtest/gtest.h>

#include "base/string_conversions.h"
#include "tests/support/temp_dir.h"

namespace jrn::test {
namespace {

// LoadDeploymentFile takes a wide path, so the UTF-8 test paths are converted first.
StringW W(const std::string& text) { return base::Utf8ToWide(text); }

TEST(DeploymentTest, ReadsEveryValue) {
  TempDir dir;
  const std::string file = dir.Write("Config/deployment.ini",
      "; test deployment\n"
      "[api]\n"
      "hosts = api.p.test:8443, user.p.test:8443,common.p.test:8443,store.p.test,product.p.test\n"
      "update_host=update.p.test\n"
      "[httpdns]\n"
      "addresses=127.0.0.4:8080,127.0.0.5\n"
      "account_id=123456\n"
      "secret=0123456789abcdef0123456789abcdef\n"
      "allow_local_answers=1\n"
      "[web]\n"
      "client_url=https://web.p.test/\n"
      "chat_url=https://chat.p.test/\n"
      "bridge_origins= https://a.p.test:8443, ,http://b.p.test,\n"
      "platform_web_address=https://www.p.test/\n"
      "product_display_name=测试平台\n"
      "[tls]\n"
      "ca_file=certs/ca.pem\n"
      "[hosts]\n"
      "addresses=api.p.test=127.0.0.2, broken, =1.2.3.4, web.p.test=127.0.0.3\n");
  Deployment d;
  ASSERT_TRUE(LoadDeploymentFile(W(file), &d));
  // Spaces around the comma-separated hosts are trimmed, and a port is kept only where one is
  // given.
  ASSERT_EQ(d.api_hosts.size(), 5u);
  EXPECT_EQ(d.api_hosts[1].str(), "user.p.test:8443");
  EXPECT_EQ(d.api_hosts[4].str(), "product.p.test");
  // Without test_hosts, each test host is derived by inserting "test" after the first label:
  // "api.p.test:8443" becomes "api.test.p.test:8443".
  ASSERT_EQ(d.api_test_hosts.size(), 5u);
  EXPECT_EQ(d.api_test_hosts[0].str(), "api.test.p.test:8443");
  EXPECT_EQ(d.api_test_hosts[4].str(), "product.test.p.test");
  // The channel host is the first api host.
  EXPECT_EQ(d.channel_host.str(), "api.p.test:8443");
  EXPECT_EQ(d.update_host.str(), "update.p.test");
  ASSERT_EQ(d.httpdns_addresses.size(), 2u);
  EXPECT_EQ(d.httpdns_addresses[0].str(), "127.0.0.4:8080");
  EXPECT_EQ(d.httpdns_account_id.str(), "123456");
  EXPECT_EQ(d.httpdns_secret.str(), "0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(d.httpdns_allow_local);
  EXPECT_EQ(d.web_client_url.str(), "https://web.p.test/");
  EXPECT_EQ(d.chat_url.str(), "https://chat.p.test/");
  // Kept as written; the launcher decides which of them it trusts.
  ASSERT_EQ(d.bridge_origins.size(), 2u);
  // The leading space is trimmed, and both the blank item and the empty item after the trailing
  // comma are dropped.
  EXPECT_EQ(d.bridge_origins[0].str(), "https://a.p.test:8443");
  EXPECT_EQ(d.bridge_origins[1].str(), "http://b.p.test");
  EXPECT_EQ(d.platform_web_address.str(), "https://www.p.test/");
  EXPECT_EQ(d.product_display_name, StringW(u"测试平台"));
  // A relative ca_file is resolved against the directory of the ini file, here dir/Config. An
  // absolute one is kept as written.
  EXPECT_EQ(d.ca_file.str(), dir.path() + "/Config/certs/ca.pem");
  ASSERT_EQ(d.host_addresses.size(), 2u);
  EXPECT_EQ(d.host_addresses[StringA("web.p.test")].str(), "127.0.0.3");
}

TEST(DeploymentTest, ExplicitTestHostsAndAbsoluteCaFileAreKept) {
  TempDir dir;
  const std::string file = dir.Write("d.ini",
      "[api]\nhosts=a.p.test\ntest_hosts=a-staging.p.test\n[tls]\nca_file=/etc/ca.pem\n");
  Deployment d;
  ASSERT_TRUE(LoadDeploymentFile(W(file), &d));
  EXPECT_EQ(d.api_test_hosts.at(0).str(), "a-staging.p.test");
  EXPECT_EQ(d.ca_file.str(), "/etc/ca.pem");
  // The secret was set before this call, so a false result must also clear values left over from
  // earlier use.
  EXPECT_FALSE(d.httpdns_allow_local) << "off unless the file turns it on";
  EXPECT_TRUE(d.bridge_origins.empty());
}

TEST(DeploymentTest, AMissingOrEmptyFileHasNoValues) {
  TempDir dir;
  Deployment d;
  d.httpdns_secret = "left over";
  EXPECT_FALSE(LoadDeploymentFile(W(dir.File("none.ini")), &d));
  EXPECT_TRUE(d.httpdns_secret.IsEmpty());

  // The explicit length of 17 keeps the embedded NUL and the "x" after it. A file that parses to
  // nothing still loads, but it sets no value.
  const std::string garbage = dir.Write("garbage.ini", std::string("\xff\xfe[api\nhosts\n=\n\0x", 17));
  ASSERT_TRUE(LoadDeploymentFile(W(garbage), &d));
  EXPECT_TRUE(d.api_hosts.empty());
  EXPECT_TRUE(d.channel_host.IsEmpty());
  EXPECT_TRUE(d.httpdns_secret.IsEmpty());
}

}  // namespace
}  // namespace jrn::test
