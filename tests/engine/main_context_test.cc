// MainContext and the application objects on the in-memory engine.
#include "easy_cef/src/main_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/string_conversions.h"
#include "easy_cef/src/cef_app_browser.h"
#include "easy_cef/src/cef_app_other.h"
#include "easy_cef/src/cef_app_render.h"
#include "platform/engine/engine_log.h"
#include "platform/engine/fake/fake_engine.h"
#include "platform/engine/process_environment.h"
#include "platform/os/module_path.h"

namespace jrn::easy_cef {
namespace {

using engine::FakeEngine;

class MainContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeEngine::Get().Reset();
    FakeEngine::Get().runtime_dir = "/opt/dovuvuzi/engine";
  }
  void TearDown() override {
    MainContext::Destroy();
    FakeEngine::Get().Reset();
    engine::CloseEngineLog();
  }

  bool Execute(std::vector<const char*> argv, const std::string& cache = "",
               const std::string& format = "", const std::string& proxy = "",
               const std::string& bypass = "") {
    argv_ = std::move(argv);
    return MainContext::Get()->ExecuteProcess({static_cast<int>(argv_.size()), argv_.data()},
                                              false, cache, format, proxy, bypass);
  }

  std::vector<const char*> argv_;
};

TEST_F(MainContextTest, TheTypeSwitchSelectsTheApplicationObject) {
  struct Case {
    std::vector<const char*> argv;
    bool browser_process;
    ProcessType type;
  } cases[] = {
      {{"DovuVuzi"}, true, ProcessType::kBrowser},
      {{"DovuVuzi", "--wallpaper"}, true, ProcessType::kBrowser},
      {{"DovuVuzi", "--type=renderer"}, false, ProcessType::kRenderer},
      {{"DovuVuzi", "--type=utility"}, false, ProcessType::kOther},
      {{"DovuVuzi", "--type=gpu-process"}, false, ProcessType::kOther},
      {{"DovuVuzi", "--type="}, false, ProcessType::kOther},
      {{"DovuVuzi", "--type=Renderer"}, false, ProcessType::kOther},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    MainContext::Destroy();
    FakeEngine::Get().Reset();
    EXPECT_EQ(GetProcessType(engine::CommandLine::FromArgv(static_cast<int>(c.argv.size()),
                                                           c.argv.data())),
              c.type);
    EXPECT_EQ(Execute(c.argv), c.browser_process);
    MainContext* context = MainContext::Get();
    EXPECT_EQ(context->is_browser_process(), c.browser_process);
    engine::App* app = context->app().get();
    switch (c.type) {
      case ProcessType::kBrowser: EXPECT_TRUE(dynamic_cast<CefAppBrowser*>(app)); break;
      case ProcessType::kRenderer: EXPECT_TRUE(dynamic_cast<CefAppRender*>(app)); break;
      case ProcessType::kOther: EXPECT_TRUE(dynamic_cast<CefAppOther*>(app)); break;
    }
  }
}

TEST_F(MainContextTest, ARendererGetsTheScriptFormatAndRegistersItsExtension) {
  EXPECT_FALSE(Execute({"DovuVuzi", "--type=renderer"}, "", "var x = '%s';"));
  ASSERT_EQ(FakeEngine::Get().extensions.size(), 1u);
  EXPECT_EQ(FakeEngine::Get().extensions[0].code, "var x = 'RegisterCppNotifyCppFunc';");
}

TEST_F(MainContextTest, ASubProcessLogsItsExitCode) {
  const auto path = std::filesystem::temp_directory_path() / "main_context_subprocess.log";
  std::filesystem::remove(path);
  engine::InitEngineLog(path.string(), engine::LOGSEVERITY_INFO);
  Execute({"DovuVuzi", "--type=utility"});
  engine::CloseEngineLog();
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("] CefExecuteProcess return 0\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("jrn::easy_cef::CefAppOther::CefAppOther"), std::string::npos);
  std::filesystem::remove(path);
}

TEST_F(MainContextTest, InitializeRefusesInASubProcessAndCreatesNothing) {
  Execute({"DovuVuzi", "--type=renderer"});
  EXPECT_FALSE(MainContext::Get()->Initialize("ua", "debug.log"));
  EXPECT_FALSE(MainContext::Get()->initialized());
  EXPECT_FALSE(FakeEngine::Get().initialized);
}

TEST_F(MainContextTest, InitializeFailsWhenTheEngineRefuses) {
  ASSERT_TRUE(Execute({"DovuVuzi"}));
  FakeEngine::Get().refuse_initialize = true;
  EXPECT_FALSE(MainContext::Get()->Initialize("", "debug.log"));
  EXPECT_FALSE(MainContext::Get()->initialized());
}

TEST_F(MainContextTest, InitializeHandsTheLauncherSettingsToTheEngine) {
  ASSERT_TRUE(Execute({"DovuVuzi"}, "", "%s"));
  MainContext::Get()->set_keep_data_on_disk(true);
  ASSERT_TRUE(MainContext::Get()->Initialize("Agent/1.0", "debug.log"));
  EXPECT_TRUE(MainContext::Get()->initialized());
  const engine::Settings& s = FakeEngine::Get().settings;
  EXPECT_EQ(s.user_agent, "Agent/1.0");
  EXPECT_EQ(s.log_file, "debug.log");
  EXPECT_EQ(s.log_severity, engine::LOGSEVERITY_ERROR);
  EXPECT_EQ(s.locale, "zh-CN");
  EXPECT_EQ(s.accept_language_list, "zh-CN,en-US,en");
  EXPECT_TRUE(s.persist_session_cookies);
  EXPECT_EQ(s.user_data_path, "/opt/dovuvuzi/engine/Storage");
  EXPECT_EQ(s.cache_path, "/opt/dovuvuzi/engine/Storage");
  EXPECT_EQ(s.background_color, 0xFFFFFFFFu);
  EXPECT_TRUE(s.multi_threaded_message_loop);
  EXPECT_TRUE(s.command_line_args_disabled);
  EXPECT_TRUE(s.windowless_rendering_enabled);
  EXPECT_FALSE(s.no_sandbox);
  EXPECT_FALSE(s.ignore_certificate_errors);
  EXPECT_EQ(s.renderer_switches, std::vector<std::string>{"--render-script-format=%s"});
}

TEST_F(MainContextTest, WithoutDataOnDiskCacheAndSessionCookiesStayInMemory) {
  ASSERT_TRUE(Execute({"DovuVuzi"}));
  MainContext::Get()->set_browser_background_colour(0);
  ASSERT_TRUE(MainContext::Get()->Initialize("", "debug.log"));
  const engine::Settings& s = FakeEngine::Get().settings;
  EXPECT_FALSE(s.persist_session_cookies);
  EXPECT_EQ(s.cache_path, "");
  EXPECT_EQ(s.user_data_path, "/opt/dovuvuzi/engine/Storage");
  EXPECT_EQ(s.user_agent, "");
  EXPECT_EQ(s.background_color, 0u);
  EXPECT_TRUE(s.renderer_switches.empty());
}

TEST_F(MainContextTest, ChildProcessesSeeTheDummyCommandProcessor) {
  ASSERT_TRUE(Execute({"DovuVuzi"}));
  ASSERT_TRUE(MainContext::Get()->Initialize("", "debug.log"));
  EXPECT_EQ(engine::GetProcessEnvironmentVariable("ComSpec"),
            platform::ExecutableDir() + "/dummy_cmd");
}

TEST_F(MainContextTest, BrowserSwitchesKeepWebSecurityOn) {
  struct Case {
    std::string proxy, bypass;
    std::vector<std::pair<std::string, std::string>> proxy_switches;
  } cases[] = {
      {"", "", {{"no-proxy-server", ""}}},
      {"127.0.0.1:8080", "", {{"proxy-server", "127.0.0.1:8080"}, {"proxy-bypass-list", "127.0.0.1"}}},
      {"127.0.0.1:8080", "localhost;*.lan",
       {{"proxy-server", "127.0.0.1:8080"}, {"proxy-bypass-list", "localhost;*.lan"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy + "|" + c.bypass);
    MainContext::Destroy();
    FakeEngine::Get().Reset();
    ASSERT_TRUE(Execute({"DovuVuzi"}, "", "", c.proxy, c.bypass));
    ASSERT_TRUE(MainContext::Get()->Initialize("", "debug.log"));
    auto expected = c.proxy_switches;
    for (const char* name : {"disable-extensions", "persist-session-cookies", "disable-surfaces",
                             "disable-gpu-shader-disk-cache", "disable-gpu",
                             "disable-gpu-compositing"}) {
      expected.emplace_back(name, "");
    }
    EXPECT_EQ(FakeEngine::Get().command_line.switches(), expected);
    EXPECT_FALSE(FakeEngine::Get().command_line.HasSwitch("disable-web-security"));
  }
}

TEST_F(MainContextTest, SubProcessCommandLinesGetNoSwitches) {
  CefAppBrowser app("", "");
  engine::CommandLine command_line({"DovuVuzi", "--type=renderer"});
  app.OnBeforeCommandLineProcessing("renderer", &command_line);
  EXPECT_EQ(command_line.switches().size(), 1u);
}

TEST_F(MainContextTest, CachePathIsUsedAsGivenOnlyWhenItExists) {
  const auto existing = std::filesystem::temp_directory_path();
  struct Case {
    std::string given, expected;
  } cases[] = {
      {"", "/opt/dovuvuzi/engine/Storage"},
      {"htmlcache-that-does-not-exist", "/opt/dovuvuzi/engine/htmlcache-that-does-not-exist"},
      {existing.string(), existing.string()},
  };
  for (const auto& c : cases) {
    MainContext::Destroy();
    Execute({"DovuVuzi"}, c.given);
    EXPECT_EQ(base::WideToUtf8(MainContext::Get()->GetCachePath()).str(), c.expected) << c.given;
  }
}

TEST_F(MainContextTest, DevToolsFollowTheEngine) {
  Execute({"DovuVuzi"});
  EXPECT_FALSE(MainContext::Get()->IsDevToolsAvailable());
  FakeEngine::Get().devtools_available = true;
  EXPECT_TRUE(MainContext::Get()->IsDevToolsAvailable());
}

TEST_F(MainContextTest, ShutdownStopsTheEngineAndDestroyGivesAFreshContext) {
  ASSERT_TRUE(Execute({"DovuVuzi"}));
  ASSERT_TRUE(MainContext::Get()->Initialize("", "debug.log"));
  MainContext::Get()->Shutdown();
  EXPECT_TRUE(MainContext::Get()->shut_down());
  EXPECT_TRUE(FakeEngine::Get().shut_down);
  MainContext::Destroy();
  EXPECT_FALSE(MainContext::Get()->is_browser_process());
  EXPECT_FALSE(MainContext::Get()->initialized());
}

TEST_F(MainContextTest, TheBrowserHandlerAnnouncesTheContext) {
  const auto path = std::filesystem::temp_directory_path() / "main_context_browser.log";
  std::filesystem::remove(path);
  engine::InitEngineLog(path.string(), engine::LOGSEVERITY_INFO);
  ASSERT_TRUE(Execute({"DovuVuzi"}));
  ASSERT_TRUE(MainContext::Get()->Initialize("", ""));
  engine::CloseEngineLog();
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("jrn::easy_cef::CefAppBrowser::OnContextInitialized"),
            std::string::npos);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace jrn::easy_cef
