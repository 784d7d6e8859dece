// A renderer with the library's CefAppRender on the in-memory engine, one
// browser (id 7) with a main frame, and a browser-side client that records
// what the renderer sends.
#ifndef JRN_TESTS_ENGINE_BRIDGE_FIXTURE_H_
#define JRN_TESTS_ENGINE_BRIDGE_FIXTURE_H_

#include <gtest/gtest.h>

#include <vector>

#include "easy_cef/src/cef_app_render.h"
#include "easy_cef/src/process_message_names.h"
#include "platform/engine/fake/fake_engine.h"

namespace jrn::easy_cef {

// Browser-side client that keeps every process message the renderer sends, in arrival order, so
// tests can count them and parse them afterwards.
class RecordingClient : public engine::Client {
 public:
  bool OnProcessMessageReceived(engine::BrowserPtr browser, engine::ProcessId source,
                                engine::ProcessMessagePtr message) override {
    received.push_back(message);
    // Reports each message as handled, so nothing else on the browser side acts on it.
    return true;
  }
  std::vector<engine::ProcessMessagePtr> received;
};

class BridgeFixture : public ::testing::Test {
 protected:
  // The only origin the policy trusts; the main frame's URL below is on it, so registrations from
  // the main frame's context pass the origin check.
  static constexpr char kTrustedOrigin[] = "http://127.0.0.1";

  void SetUp() override {
    engine().Reset();
    // The empty first argument is the render-script format; the extension test expects the code
    // BuildRenderScript("") yields.
    app_ = std::make_shared<CefAppRender>("", BridgeOriginPolicy({kTrustedOrigin}));
    const char* argv[] = {"DovuVuzi", "--type=renderer"};
    // Runs the app as a renderer process, and the set-up stops if the process does not report 0.
    ASSERT_EQ(engine::ExecuteProcess({2, argv}, app_), 0);
    client_ = std::make_shared<RecordingClient>();
    browser_ = engine().AddRendererBrowser(7, client_);
    main_frame_ = browser_->AddFrame(11, "http://127.0.0.1/main.html", true);
    context_ = engine().CreateContext(browser_, main_frame_);
    // Delivers the context-created message for the main frame; clearing it next leaves received
    // holding only what a test itself causes.
    engine().RunUntilIdle();
    client_->received.clear();
  }
  // The engine is one shared instance, so it is reset here and in SetUp to keep browsers, contexts
  // and extensions from crossing between tests.
  void TearDown() override { engine().Reset(); }

  static engine::FakeEngine& engine() { return engine::FakeEngine::Get(); }

  // KemoApp.JSNotifyCppFunc(args...) in |context|; the messages it sends
  // are delivered.
  engine::V8ValuePtr Notify(const std::shared_ptr<engine::FakeV8Context>& context,
                            const engine::V8ValueList& args) {
    auto result = engine().CallNative(context, kJSNotifyCppFunc, args);
    engine().RunUntilIdle();
    return result;
  }

  engine::V8ValuePtr Register(const std::shared_ptr<engine::FakeV8Context>& context,
                              const engine::V8ValueList& args, std::string* exception = nullptr) {
    // Unlike Notify this does not run the engine: registration only fills the app's callback
    // table. When exception is given, it receives any script exception text.
    return engine().CallNative(context, kRegisterCppNotifyCppFunc, args, exception);
  }

  // A page callback that records the arguments of every call.
  engine::V8ValuePtr RecordingCallback(const std::shared_ptr<engine::FakeV8Context>& context,
                                       std::vector<engine::V8ValueList>* calls) {
    // Holding the context weakly keeps the stored function from keeping its own context alive.
    // Once the context is gone the callback returns null, which the app treats as a failed call.
    std::weak_ptr<engine::FakeV8Context> weak = context;
    return context->CreateFunction([calls, weak](engine::V8ValuePtr, const engine::V8ValueList& a) {
      calls->push_back(a);
      auto c = weak.lock();
      return c ? c->CreateUndefined() : nullptr;
    });
  }

  std::shared_ptr<CefAppRender> app_;
  std::shared_ptr<RecordingClient> client_;
  std::shared_ptr<engine::FakeBrowser> browser_;
  std::shared_ptr<engine::FakeFrame> main_frame_;
  std::shared_ptr<engine::FakeV8Context> context_;
};

}  // namespace jrn::easy_cef

#endif  // JRN_TESTS_ENGINE_BRIDGE_FIXTURE_H_
