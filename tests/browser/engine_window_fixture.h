// The WebKitGTK browser tests' common fixture: one engine per test
// program, and per test a kit window from the launcher's main skin whose
// "webMain" placeholder takes the browser. |Suite| names the program (the
// engine's argv[0]) and the window class, and keeps the engine state of
// its own suite. Needs a display.
#ifndef JRN_TESTS_BROWSER_ENGINE_WINDOW_FIXTURE_H_
#define JRN_TESTS_BROWSER_ENGINE_WINDOW_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Common/UI/place_holder.h"
#include "easy_cef/src/jrn_cef.h"
#include "easy_cef/src/main_context.h"
#include "tests/browser/browser_test_delegates.h"
#include "tests/support/page_server.h"
#include "tests/kit/kit_test_support.h"

namespace jrn::browser_test {

template <typename Suite>
class EngineWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!SetUpKit()) return;
    static const char* argv[] = {Suite::kProgram};
    cache_ = new PageDir();
    // Left open, as an earlier version made it: the engine tightens it.
    std::filesystem::permissions(cache_->path(), std::filesystem::perms(0755));
    if (!easy_cef::MainContext::Get()->ExecuteProcess({1, argv}, false, cache_->path().string(),
                                                      "", "", "")) {
      return;
    }
    if (!Suite::PrepareEngine()) return;
    if (Suite::BridgeTopOrigins().empty()) {
      easy_cef::SetBridgeOrigins(Suite::BridgeOrigins());
    } else {
      easy_cef::SetBridgeOrigins(Suite::BridgeOrigins(), Suite::BridgeTopOrigins());
    }
    engine_up_ = easy_cef::Initialize("", false, "");
  }
  // Run before the engine starts; false leaves it down (the tests skip).
  static bool PrepareEngine() { return true; }
  // The origins the bridge trusts; by default the page server's, where
  // the suites' pages come from.
  static std::vector<std::string> BridgeOrigins() {
    return {test_support::PageServer::Get().origin()};
  }
  // Those that may be a page's top; none: every one of them.
  static std::vector<std::string> BridgeTopOrigins() { return {}; }
  static void TearDownTestSuite() {
    if (engine_up_) easy_cef::Shutdown();
    delete cache_;
  }
  void SetUp() override {
    if (!engine_up_) GTEST_SKIP() << "no X display or no engine";
    dlg_ = std::make_unique<TestDlg>(u"main.xml", Suite::kWindowClass);
    ASSERT_TRUE(dlg_->Create(nullptr, u"main", kit::WS_VISIBLE | kit::WS_OVERLAPPEDWINDOW, 0, 20,
                             20, 0, 0))
        << dlg_->last_error();
    ASSERT_TRUE(PumpUntil([&] { return dlg_->window_inits == 1; }));
    placeholder_ = dynamic_cast<PlaceHolder*>(dlg_->FindControl("webMain"));
    ASSERT_TRUE(placeholder_ && placeholder_->GetHWND());
  }

  static inline PageDir* cache_ = nullptr;
  static inline bool engine_up_ = false;
  std::unique_ptr<TestDlg> dlg_;
  PlaceHolder* placeholder_ = nullptr;
};

}  // namespace jrn::browser_test

#endif  // JRN_TESTS_BROWSER_ENGINE_WINDOW_FIXTURE_H_
