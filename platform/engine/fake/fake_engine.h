// The in-memory engine: no display, no processes. Browser process and
// renderer live in one process and one thread; process messages are queued
// and delivered by RunUntilIdle, so nobody is called back from inside its
// own send. Page scripts are played by the test through CallNative and
// FakeV8Value functions.
#ifndef JRN_PLATFORM_ENGINE_FAKE_FAKE_ENGINE_H_
#define JRN_PLATFORM_ENGINE_FAKE_FAKE_ENGINE_H_

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/cookie.h"
#include "platform/engine/runtime.h"
#include "platform/engine/v8.h"

namespace jrn::engine {

class FakeV8Context;

class FakeV8Value : public V8Value, public std::enable_shared_from_this<FakeV8Value> {
 public:
  enum class Kind { kUndefined, kNull, kBool, kNumber, kString, kDate, kObject, kArray, kFunction };
  using Function = std::function<V8ValuePtr(V8ValuePtr self, const V8ValueList& args)>;

  FakeV8Value(Kind kind, std::weak_ptr<FakeV8Context> context) : kind_(kind), context_(context) {}

  bool IsValid() const override;
  bool IsUndefined() const override { return IsValid() && kind_ == Kind::kUndefined; }
  bool IsNull() const override { return IsValid() && kind_ == Kind::kNull; }
  bool IsBool() const override { return IsValid() && kind_ == Kind::kBool; }
  bool IsInt() const override;
  bool IsDouble() const override { return IsValid() && kind_ == Kind::kNumber; }
  bool IsDate() const override { return IsValid() && kind_ == Kind::kDate; }
  bool IsString() const override { return IsValid() && kind_ == Kind::kString; }
  bool IsObject() const override;
  bool IsArray() const override { return IsValid() && kind_ == Kind::kArray; }
  bool IsFunction() const override { return IsValid() && kind_ == Kind::kFunction; }
  bool IsSame(const V8Value& other) const override { return &other == this; }

  bool GetBoolValue() const override { return IsBool() && bool_; }
  int32_t GetIntValue() const override { return IsInt() ? static_cast<int32_t>(number_) : 0; }
  double GetDoubleValue() const override { return IsDouble() ? number_ : 0; }
  std::string GetStringValue() const override { return IsString() ? string_ : std::string(); }

  bool SetValue(const std::string& key, V8ValuePtr value) override;
  bool SetValue(int index, V8ValuePtr value) override;
  // Calls |function_| with the context entered; a throwing function (one
  // that returns null) gives null.
  V8ValuePtr ExecuteFunctionWithContext(V8ContextPtr context, V8ValuePtr object,
                                        const V8ValueList& arguments) override;

  Kind kind() const { return kind_; }
  const std::map<std::string, V8ValuePtr>& properties() const { return properties_; }
  const std::vector<V8ValuePtr>& elements() const { return elements_; }

  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  Function function_;

 private:
  Kind kind_;
  std::weak_ptr<FakeV8Context> context_;
  std::map<std::string, V8ValuePtr> properties_;
  std::vector<V8ValuePtr> elements_;
};

class FakeV8Context : public V8Context, public std::enable_shared_from_this<FakeV8Context> {
 public:
  FakeV8Context(BrowserPtr browser, FramePtr frame) : browser_(browser), frame_(frame) {}

  bool IsValid() const override { return valid_; }
  bool IsSame(const V8Context& other) const override { return &other == this; }
  BrowserPtr GetBrowser() override { return browser_; }
  FramePtr GetFrame() override { return frame_; }
  V8ValuePtr GetGlobal() override;
  bool Enter() override;
  bool Exit() override;

  V8ValuePtr CreateUndefined() override { return Make(FakeV8Value::Kind::kUndefined); }
  V8ValuePtr CreateNull() override { return Make(FakeV8Value::Kind::kNull); }
  V8ValuePtr CreateBool(bool value) override;
  V8ValuePtr CreateInt(int32_t value) override { return CreateDouble(value); }
  V8ValuePtr CreateDouble(double value) override;
  V8ValuePtr CreateString(const std::string& utf8) override;
  V8ValuePtr CreateObject() override { return Make(FakeV8Value::Kind::kObject); }
  V8ValuePtr CreateArray(int length) override;
  // Test helpers: the values a page script would pass.
  V8ValuePtr CreateDate() { return Make(FakeV8Value::Kind::kDate); }
  V8ValuePtr CreateFunction(FakeV8Value::Function function);

  void Invalidate() { valid_ = false; }

 private:
  std::shared_ptr<FakeV8Value> Make(FakeV8Value::Kind kind);
  BrowserPtr browser_;
  FramePtr frame_;
  bool valid_ = true;
  V8ValuePtr global_;
};

class FakeBrowser;

class FakeFrame : public Frame {
 public:
  FakeFrame(int32_t id, std::string url, bool is_main)
      : id_(id), url_(std::move(url)), is_main_(is_main) {}
  int32_t GetIdentifier() const override { return id_; }
  std::string GetURL() const override { return url_; }
  bool IsMain() const override { return is_main_; }
  bool IsValid() const override { return valid_; }
  void LoadURL(const std::string& url) override { if (valid_) url_ = url; }
  void ExecuteJavaScript(const std::string& code, const std::string& script_url,
                         int start_line) override {
    if (valid_) executed_scripts.push_back(code);
  }
  // |origin| when set, else the scheme, host and port of the URL ("null"
  // for other schemes), as a renderer would enforce it.
  std::string GetSecurityOrigin() const override;
  // Marks the message with this frame, as the real engine does on its way.
  bool SendProcessMessage(ProcessId target, ProcessMessagePtr message) override;
  void Invalidate() { valid_ = false; }
  void set_browser(std::weak_ptr<FakeBrowser> browser) { browser_ = std::move(browser); }
  std::vector<std::string> executed_scripts;
  std::string origin;

 private:
  std::weak_ptr<FakeBrowser> browser_;
  int32_t id_;
  std::string url_;
  bool is_main_;
  bool valid_ = true;
};

class FakeBrowser : public Browser, public BrowserHost,
                    public std::enable_shared_from_this<FakeBrowser> {
 public:
  FakeBrowser(int id, std::shared_ptr<Client> client) : id_(id), client_(std::move(client)) {}

  int GetIdentifier() const override { return id_; }
  BrowserHost* GetHost() override { return this; }
  FramePtr GetMainFrame() override;
  FramePtr GetFrame(int32_t identifier) override;
  std::vector<int32_t> GetFrameIdentifiers() override;
  bool CanGoBack() override { return history_.size() > 1; }
  void GoBack() override;
  void Reload() override { ++reloads; }
  bool SendProcessMessage(ProcessId target, ProcessMessagePtr message) override;

  void CloseBrowser(bool force_close) override;
  WindowHandle GetWindowHandle() const override { return nullptr; }
  void SetFocus(bool focus) override { focused = focus; }
  void SetBounds(int x, int y, int width, int height) override {
    bounds[0] = x; bounds[1] = y; bounds[2] = width; bounds[3] = height;
  }
  void ShowDevTools() override { devtools_open = true; }
  void CloseDevTools() override { devtools_open = false; }
  bool HasDevTools() const override { return devtools_open; }
  void SetDragHitTest(std::function<bool(int x, int y)> hit) override { drag_hit = std::move(hit); }

  std::shared_ptr<FakeFrame> AddFrame(int32_t id, const std::string& url, bool is_main);
  // A key of the browser's widget; true when the client consumed it.
  bool PressKey(const KeyEvent& event) {
    return !closed && client_ && client_->OnKeyEvent(shared_from_this(), event);
  }
  // A page asking for a new window, as the engine reports it.
  void RequestPopup(const std::string& target_url, bool user_gesture);
  // A navigation of the main frame: the client decides; unless it cancels,
  // the frame takes |url| and the client hears the new address. True when
  // the navigation went ahead.
  bool Navigate(const std::string& url, bool is_redirect, bool user_gesture);
  // The engine's report of a finished resource, as the network would give it.
  void CompleteResourceLoad(const std::string& url, const HeaderMap& request_headers,
                            const HeaderMap& response_headers, int status);
  std::shared_ptr<Client> client() const { return client_; }
  // What a non-forced close waits for: the page's unload handlers. With
  // |close_answers| false the engine never answers (a hung page); true
  // answers in the next DoMessageLoopWork.
  bool close_answers = true;
  bool close_pending = false;
  void FinishClose();
  std::function<bool(int x, int y)> drag_hit;
  bool closed = false;
  bool focused = false;
  bool devtools_open = false;
  int reloads = 0;
  int bounds[4] = {0, 0, 0, 0};
  std::vector<std::string> history_;

 private:
  int id_;
  std::shared_ptr<Client> client_;
  std::map<int32_t, std::shared_ptr<FakeFrame>> frames_;
};

struct FakeExtension {
  std::string name;
  std::string code;
  std::shared_ptr<V8Handler> handler;
  std::vector<std::string> natives;
};

class FakeEngine {
 public:
  static FakeEngine& Get();
  // Forgets everything: browsers, apps, extensions, queued messages.
  void Reset();

  // Renderer side.
  // |client| hears the messages the renderer sends to the browser process.
  std::shared_ptr<FakeBrowser> AddRendererBrowser(int id, std::shared_ptr<Client> client = nullptr);
  // A new document's context in |frame|: the renderer handler hears
  // OnContextCreated.
  std::shared_ptr<FakeV8Context> CreateContext(std::shared_ptr<FakeBrowser> browser,
                                               std::shared_ptr<FakeFrame> frame);
  // Its document goes: OnContextReleased, then the context is invalid.
  void ReleaseContext(std::shared_ptr<FakeV8Context> context);
  // The page calls the native function |name| from inside |context|.
  // Null when no extension declared it.
  V8ValuePtr CallNative(std::shared_ptr<FakeV8Context> context, const std::string& name,
                        const V8ValueList& args, std::string* exception = nullptr);
  // Delivers queued process messages until none is left.
  void RunUntilIdle();

  // Browser side.
  std::shared_ptr<FakeBrowser> FindBrowser(int id) const;

  // What the backend was given.
  bool initialized = false;
  bool shut_down = false;
  Settings settings;
  CommandLine command_line;  // after the app's hook
  AppPtr browser_app;
  AppPtr render_app;
  std::shared_ptr<RequestContextHandler> request_context_handler;
  std::vector<FakeExtension> extensions;
  std::vector<std::shared_ptr<FakeV8Context>> entered;
  std::map<int, std::shared_ptr<FakeBrowser>> browsers;
  int next_browser_id = 1;
  std::string runtime_dir = "/nonexistent/engine-runtime";
  bool devtools_available = false;
  bool web_process_prewarmed = false;
  bool refuse_initialize = false;
  // CreateBrowser's OnAfterCreated comes from DoMessageLoopWork (as from a
  // real engine) instead of from inside the call.
  bool defer_after_created = false;
  std::vector<std::function<void()>> deferred;
  int loop_work_calls = 0;
  // The cookie store (name order of insertion kept).
  std::vector<Cookie> cookies;
  // Run by every DoMessageLoopWork, after the deferred work.
  std::function<void()> on_loop_work;

  struct Pending {
    std::weak_ptr<FakeBrowser> browser;
    ProcessId target;
    ProcessMessagePtr message;
  };
  std::deque<Pending> queue;
};

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_FAKE_FAKE_ENGINE_H_
