// The attack that borrowed the proxy, replayed for real: the engine runs on
// a private session bus, a same-user stranger (not our child) looks up the
// engine's network process on that bus by its pid, hands it the TCP socket
// it opened to the proxy in a bus call (so the socket sits in the network
// process's descriptor table), then asks for a tunnel without the secret.
// 50 tries over HTTP and 50 over SOCKS5 give no tunnel.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "Common/Utils/Deployment.h"
#include "easy_cef/src/host_mapping.h"
#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/server_deployment.h"
#include "tests/bridge/bridge_harness.h"
#include "tests/browser/proxy_test_support.h"
#include "tests/support/child_process.h"

namespace jrn::bridge_test {
namespace {

constexpr int kTries = 50;

const char kPage[] = R"(<script>KemoApp.JSNotifyCppFunc("loaded", location.host);</script>)";

pid_t g_bus = -1;

// A session bus of the test's own, set for the engine before it starts.
bool StartPrivateBus() {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  jrn::test::ChildStreams streams;
  streams.out = out[1];
  g_bus = jrn::test::SpawnInOwnGroup({"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                                     jrn::test::CurrentEnvironment(), streams);
  close(out[1]);
  std::string address = g_bus > 0 ? browser_test::ReadUntil(out[0], "\n", 10000) : "";
  close(out[0]);
  if (address.rfind("unix:", 0) != 0) return false;
  address.resize(address.find('\n'));
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  return true;
}

// Bus names whose process runs WebKit's network process.
std::vector<std::string> NetworkProcessNames() {
  std::vector<std::string> names;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return names;
  GVariant* listed = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
      nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (listed) {
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(listed, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &name)) {
      if (name[0] != ':') continue;
      GVariant* pid = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (!pid) continue;
      guint32 value = 0;
      g_variant_get(pid, "(u)", &value);
      g_variant_unref(pid);
      std::error_code error;
      const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(value) + "/exe", error);
      if (!error && exe.filename() == "WebKitNetworkProcess") names.push_back(name);
    }
    g_variant_iter_free(iter);
    g_variant_unref(listed);
  }
  g_object_unref(bus);
  return names;
}

class ProxyBusAttackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(StartPrivateBus()) << "dbus-daemon";
    server_ = new standins::PlatformServer();
    auto options = standins::StandardServerOptions();
    ASSERT_TRUE(server_->Start(options));
    server_->Handle("/plain", [](const standins::RequestRecord&) {
      standins::Reply reply;
      reply.body = kPage;
      reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
      return reply;
    });
    SetDeployment(standins::DeploymentFor(*server_));
    InitEngineOnce();
    ASSERT_TRUE(easy_cef::HostMapping::Get()->Start());
  }
  static void TearDownTestSuite() {
    easy_cef::HostMapping::Get()->Stop();
    delete server_;
    SetDeployment(Deployment());
    if (g_bus > 0) {
      kill(-g_bus, SIGTERM);
      waitpid(g_bus, nullptr, 0);
    }
  }

  static inline standins::PlatformServer* server_ = nullptr;
};

TEST_F(ProxyBusAttackTest, ASocketHandedToTheNetworkProcessOverTheBusOpensNoTunnel) {
  // The engine's page loads through the proxy: its network process runs.
  BridgeWindow window;
  ASSERT_TRUE(window.Open("https://api.platform.test:" + std::to_string(server_->https_port()) +
                          "/plain"));
  ASSERT_TRUE(window.WaitForCall("loaded"));
  const std::vector<std::string> names = NetworkProcessNames();
  ASSERT_FALSE(names.empty()) << "the network process has no connection on the bus";

  const std::string port = std::to_string(easy_cef::HostMapping::Get()->proxy_port());
  const std::string target = "localhost:" + std::to_string(server_->http_port());
  const std::string pass = std::string(getenv("DBUS_SESSION_BUS_ADDRESS")) + "#" + names[0];
  int tunnels = 0;
  for (int i = 0; i < kTries; ++i) {
    const std::string http = browser_test::RunClientHelper(
        {"--port", port, "--head", "CONNECT " + target + " HTTP/1.1\r\n\r\n", "--orphan",
         "--pass-dbus", pass});
    EXPECT_EQ(http, "HTTP/1.1 407 Proxy Authentication Required") << "try " << i;
    const std::string socks = browser_test::RunClientHelper(
        {"--port", port, "--socks", "-", "--target", target, "--orphan", "--pass-dbus", pass});
    EXPECT_EQ(socks, "socks no method") << "try " << i;
    tunnels += http.find(" 200 ") != std::string::npos;
    tunnels += socks == "socks 0";
  }
  EXPECT_EQ(tunnels, 0);
  // The engine itself still has its tunnels.
  BridgeWindow again;
  ASSERT_TRUE(again.Open("http://alt.platform.test:" + std::to_string(server_->http_port()) +
                         "/plain"));
  EXPECT_TRUE(again.WaitForCall("loaded"));
}

}  // namespace
}  // namespace jrn::bridge_test
