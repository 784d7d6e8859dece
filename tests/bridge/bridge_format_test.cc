// The launcher's render script format reaches every web process, and the
// engine log of a web process lands in the browser process's "debug.log".
// One engine per program: every case here shares the format below.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "easy_cef/src/main_context.h"
#include "tests/bridge/bridge_harness.h"

namespace jrn::bridge_test {
namespace {

// Defines "Bridge" instead of KemoApp, then fails on purpose: the failure
// is an engine error the web process must report.
const char kFormat[] =
    "var Bridge = {};"
    "Bridge.reg = function(n, c) { native function %s(); return %s(n, c); };/*%s*/"
    "Bridge.call = function() { native function %s(); return %s.apply(this, arguments); };/*%s*/"
    "throw new Error('custom script reached its end');";

std::filesystem::path LogPath() {
  return std::filesystem::temp_directory_path() / ("bridge_format_" + std::to_string(getpid()) + ".log");
}

class BridgeFormatTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: set DISPLAY (scripts/xvfb.sh)";
    static const char* argv[] = {"bridge_format_test"};
    auto* context = easy_cef::MainContext::Get();
    ASSERT_TRUE(context->ExecuteProcess({1, argv}, false, "", kFormat, "", ""));
    ASSERT_TRUE(context->Initialize("", LogPath().string()));
  }
  static void TearDownTestSuite() { std::filesystem::remove(LogPath()); }

  void SetUp() override { window_ = std::make_unique<BridgeWindow>(); }
  void TearDown() override { window_.reset(); }

  PageFolder pages_;
  std::unique_ptr<BridgeWindow> window_;
};

TEST_F(BridgeFormatTest, TheCustomScriptReplacesKemoApp) {
  const std::string url = pages_.Write("custom.html", R"(<script>
  Bridge.call("custom", typeof KemoApp);
</script>)");
  ASSERT_TRUE(window_->Open(url));
  const auto call = window_->WaitForCall("custom");
  ASSERT_TRUE(call);
  EXPECT_EQ(*call->rest[0].bstrVal, u"undefined");
}

TEST_F(BridgeFormatTest, WebProcessErrorsAreWrittenToTheEngineLog) {
  const std::string url = pages_.Write("log.html", "<script>Bridge.call('loaded');</script>");
  ASSERT_TRUE(window_->Open(url));
  ASSERT_TRUE(window_->WaitForCall("loaded"));
  std::string text;
  ASSERT_TRUE(RunUntil([&] {
    std::ifstream in(LogPath());
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
    return text.find("custom script reached its end") != std::string::npos;
  })) << text;
  EXPECT_NE(text.find(":ERROR:runtime_extension.cc("), std::string::npos) << text;
  EXPECT_EQ(text.find(":INFO:"), std::string::npos) << "only errors are written";
}

}  // namespace
}  // namespace jrn::bridge_test
