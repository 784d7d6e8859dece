/*
 * Provides the engine's backend functions entirely in process memory: browsers, frames, V8
 * contexts and values, cookies, extensions and process messages are plain objects with no real
 * renderer behind them. The FakeEngine singleton holds all shared state: the live browsers by id,
 * a FIFO of pending process messages, a list of deferred closures, the stack of entered contexts,
 * the cookies and the registered extensions. Anything the real engine would answer later is put
 * into the deferred list or the message queue and runs only when DoMessageLoopWork is called.
 * ExecuteProcess sets up the renderer side, Initialize sets up the browser side, and CreateBrowser
 * works only after Initialize.
 */
#include "platform/engine/fake/fake_engine.h"

#include <cmath>

#include "platform/engine/native_declarations.h"

namespace jrn::engine {

// Values hold their context weakly, so once the context is released or destroyed, every value made
// from it reports invalid.
bool FakeV8Value::IsValid() const {
  auto context = context_.lock();
  return context && context->IsValid();
}

// A number counts as an int only if it is a finite whole double inside the int32 range and is not
// -0. For example, 3.0 passes, while 3.5, 2147483648.0 and -0.0 do not.
bool FakeV8Value::IsInt() const {
  return IsDouble() && std::isfinite(number_) && number_ == std::trunc(number_) &&
         number_ >= -2147483648.0 && number_ <= 2147483647.0 &&
         !(number_ == 0 && std::signbit(number_));
}

bool FakeV8Value::IsObject() const {
  return IsValid() && (kind_ == Kind::kObject || kind_ == Kind::kArray ||
                       kind_ == Kind::kFunction || kind_ == Kind::kDate);
}

bool FakeV8Value::SetValue(const std::string& key, V8ValuePtr value) {
  if (!IsObject() || !value) return false;
  properties_[key] = value;
  return true;
}

// A write past the end grows the array. Setting index 5 on an empty array gives a length of 6,
// with slots 0 to 4 left as null pointers.
bool FakeV8Value::SetValue(int index, V8ValuePtr value) {
  if (!IsArray() || !value || index < 0) return false;
  if (static_cast<size_t>(index) >= elements_.size()) elements_.resize(index + 1);
  elements_[index] = value;
  return true;
}

V8ValuePtr FakeV8Value::ExecuteFunctionWithContext(V8ContextPtr context, V8ValuePtr object,
                                                   const V8ValueList& arguments) {
  // The call is wrapped in Enter and Exit so that GetCurrentV8Context returns this context while
  // the function runs.
  if (!IsFunction() || !context || !context->IsValid() || !function_) return nullptr;
  context->Enter();
  V8ValuePtr result = function_(object, arguments);
  context->Exit();
  return result;
}

V8ValuePtr FakeV8Context::GetGlobal() {
  // The global object is created on first request and the same object is returned afterwards.
  if (!global_) global_ = CreateObject();
  return global_;
}

bool FakeV8Context::Enter() {
  if (!valid_) return false;
  // shared_from_this requires the context to be owned by a shared_ptr when it is entered.
  FakeEngine::Get().entered.push_back(shared_from_this());
  return true;
}

bool FakeV8Context::Exit() {
  auto& entered = FakeEngine::Get().entered;
  // Only the context on top of the stack can exit; an unbalanced Exit returns false and leaves the
  // stack as it is.
  if (entered.empty() || entered.back().get() != this) return false;
  entered.pop_back();
  return true;
}

std::shared_ptr<FakeV8Value> FakeV8Context::Make(FakeV8Value::Kind kind) {
  return std::make_shared<FakeV8Value>(kind, weak_from_this());
}

V8ValuePtr FakeV8Context::CreateBool(bool value) {
  auto v = Make(FakeV8Value::Kind::kBool);
  v->bool_ = value;
  return v;
}

V8ValuePtr FakeV8Context::CreateDouble(double value) {
  auto v = Make(FakeV8Value::Kind::kNumber);
  v->number_ = value;
  return v;
}

V8ValuePtr FakeV8Context::CreateString(const std::string& utf8) {
  auto v = Make(FakeV8Value::Kind::kString);
  v->string_ = utf8;
  return v;
}

V8ValuePtr FakeV8Context::CreateArray(int length) {
  auto v = Make(FakeV8Value::Kind::kArray);
  // Each slot is filled with undefined; a length of zero or less gives an empty array.
  for (int i = 0; i < length; ++i) v->SetValue(i, CreateUndefined());
  return v;
}

V8ValuePtr FakeV8Context::CreateFunction(FakeV8Value::Function function) {
  auto v = Make(FakeV8Value::Kind::kFunction);
  v->function_ = std::move(function);
  return v;
}

FramePtr FakeBrowser::GetMainFrame() {
  for (auto& [id, frame] : frames_) {
    // Returns the first frame flagged as main that is still valid, or null once the main frame has
    // been invalidated.
    if (frame->IsMain() && frame->IsValid()) return frame;
  }
  return nullptr;
}

FramePtr FakeBrowser::GetFrame(int32_t identifier) {
  auto it = frames_.find(identifier);
  // Invalidated frames stay in the map but are hidden from GetFrame and GetFrameIdentifiers.
  return it != frames_.end() && it->second->IsValid() ? it->second : nullptr;
}

std::vector<int32_t> FakeBrowser::GetFrameIdentifiers() {
  std::vector<int32_t> ids;
  for (auto& [id, frame] : frames_) {
    if (frame->IsValid()) ids.push_back(id);
  }
  return ids;
}

void FakeBrowser::GoBack() {
  // At least one history entry is always kept. The client is not told and the frame does not
  // reload.
  if (history_.size() > 1) history_.pop_back();
}

bool FakeBrowser::SendProcessMessage(ProcessId target, ProcessMessagePtr message) {
  if (closed || !message) return false;
  // A message sent through the browser rather than a frame reaches the browser side as a fresh
  // copy holding only the name and arguments, with no sender. A message to the renderer is queued
  // as the same object.
  if (target == PID_BROWSER) {
    // Not from a frame: the browser side learns no sender.
    auto copy = ProcessMessage::Create(message->GetName());
    *copy->GetArgumentList() = message->args();
    message = copy;
  }
  // The message is only queued here; delivery happens in RunUntilIdle.
  FakeEngine::Get().queue.push_back({weak_from_this(), target, message});
  return true;
}

std::string FakeFrame::GetSecurityOrigin() const {
  if (!origin.empty()) return origin;
  const size_t scheme_end = url_.find("://");
  if (scheme_end == std::string::npos) return "null";
  const std::string scheme = url_.substr(0, scheme_end);
  if (scheme != "http" && scheme != "https") return "null";
  const size_t host_end = url_.find_first_of("/?#", scheme_end + 3);
  return url_.substr(0, host_end);
}

bool FakeFrame::SendProcessMessage(ProcessId target, ProcessMessagePtr message) {
  auto browser = browser_.lock();
  // A frame can only send to the browser process, and only while the frame is valid and its
  // browser is alive and not closed.
  if (!valid_ || !browser || browser->closed || !message || target != PID_BROWSER) return false;
  auto copy = ProcessMessage::Create(message->GetName());
  *copy->GetArgumentList() = message->args();
  MessageSender sender;
  sender.frame_id = id_;
  sender.is_main_frame = is_main_;
  sender.origin = GetSecurityOrigin();
  FramePtr main = browser->GetMainFrame();
  // The top origin is "" when the browser has no valid main frame.
  sender.top_origin = main ? main->GetSecurityOrigin() : "";
  copy->set_sender(std::move(sender));
  FakeEngine::Get().queue.push_back({browser, target, copy});
  return true;
}

void FakeBrowser::RequestPopup(const std::string& target_url, bool user_gesture) {
  if (!closed && client_)
    client_->OnBeforePopup(shared_from_this(), GetMainFrame(), target_url, user_gesture);
}

// OnBeforeBrowse is asked before anything changes; a veto returns false and leaves the frame and
// history untouched. Otherwise the main frame loads the URL, the URL is appended to history and
// the address change is reported.
bool FakeBrowser::Navigate(const std::string& url, bool is_redirect, bool user_gesture) {
  if (closed) return false;
  FramePtr main = GetMainFrame();
  auto self = shared_from_this();
  if (client_ && client_->OnBeforeBrowse(self, main, url, is_redirect, user_gesture)) return false;
  if (main) main->LoadURL(url);
  history_.push_back(url);
  if (client_) client_->OnAddressChange(self, main, url);
  return true;
}

void FakeBrowser::CloseBrowser(bool force_close) {
  if (closed) return;
  // A non-forced close only marks the close as pending. It completes on a later DoMessageLoopWork,
  // and only if close_answers is set both now and when the deferred closure runs.
  if (!force_close) {
    close_pending = true;
    if (close_answers) {
      std::weak_ptr<FakeBrowser> weak = weak_from_this();
      FakeEngine::Get().deferred.push_back([weak] {
        if (auto b = weak.lock(); b && b->close_answers) b->FinishClose();
      });
    }
    return;
  }
  FinishClose();
}

void FakeBrowser::FinishClose() {
  if (closed) return;
  // self keeps the browser alive across the erase from the engine's map below.
  auto self = shared_from_this();
  if (client_) client_->DoClose(self);
  closed = true;
  // Frames are invalidated before OnBeforeClose, so the client already sees them as invalid during
  // that call.
  for (auto& [id, frame] : frames_) frame->Invalidate();
  if (client_) client_->OnBeforeClose(self);
  FakeEngine::Get().browsers.erase(id_);
}

std::shared_ptr<FakeFrame> FakeBrowser::AddFrame(int32_t id, const std::string& url, bool is_main) {
  auto frame = std::make_shared<FakeFrame>(id, url, is_main);
  frame->set_browser(weak_from_this());
  // A frame with the same id is replaced. The frame refers back to its browser weakly, so it does
  // not keep the browser alive.
  frames_[id] = frame;
  return frame;
}

void FakeBrowser::CompleteResourceLoad(const std::string& url, const HeaderMap& request_headers,
                                       const HeaderMap& response_headers, int status) {
  if (!closed && client_) {
    client_->OnResourceLoadComplete(shared_from_this(), GetMainFrame(), url, request_headers,
                                    response_headers, status);
  }
}

FakeEngine& FakeEngine::Get() {
  // Allocated and never freed, so the engine survives static destruction.
  static FakeEngine* engine = new FakeEngine();
  return *engine;
}

void FakeEngine::Reset() {
  FakeEngine& self = *this;
  // Assigning a fresh FakeEngine drops all browsers, queued messages, deferred work, cookies,
  // extensions and hooks at once.
  self = FakeEngine();
}

std::shared_ptr<FakeBrowser> FakeEngine::AddRendererBrowser(int id, std::shared_ptr<Client> client) {
  auto browser = std::make_shared<FakeBrowser>(id, std::move(client));
  // Any browser already registered under this id is replaced before OnBrowserCreated is sent.
  browsers[id] = browser;
  if (render_app) {
    if (RenderProcessHandler* handler = render_app->GetRenderProcessHandler()) {
      handler->OnBrowserCreated(browser);
    }
  }
  return browser;
}

std::shared_ptr<FakeV8Context> FakeEngine::CreateContext(std::shared_ptr<FakeBrowser> browser,
                                                         std::shared_ptr<FakeFrame> frame) {
  auto context = std::make_shared<FakeV8Context>(browser, frame);
  if (render_app) {
    if (RenderProcessHandler* handler = render_app->GetRenderProcessHandler()) {
      // The handler sees the context before the caller gets it back.
      handler->OnContextCreated(browser, frame, context);
    }
  }
  return context;
}

void FakeEngine::ReleaseContext(std::shared_ptr<FakeV8Context> context) {
  // A second release of the same context, or a release of null, does nothing.
  if (!context || !context->IsValid()) return;
  if (render_app) {
    if (RenderProcessHandler* handler = render_app->GetRenderProcessHandler()) {
      // The handler is called while the context is still valid; it is invalidated only afterwards.
      handler->OnContextReleased(context->GetBrowser(), context->GetFrame(), context);
    }
  }
  context->Invalidate();
}

V8ValuePtr FakeEngine::CallNative(std::shared_ptr<FakeV8Context> context, const std::string& name,
                                  const V8ValueList& args, std::string* exception) {
  // The first extension that declares the name handles the call. The handler runs inside the
  // context with a null object, its error text is copied to *exception even when empty, a missing
  // return value becomes undefined, and an unknown name returns null.
  for (auto& ext : extensions) {
    for (const auto& native : ext.natives) {
      if (native != name) continue;
      V8ValuePtr retval;
      std::string error;
      context->Enter();
      ext.handler->Execute(name, nullptr, args, retval, error);
      context->Exit();
      if (exception) *exception = error;
      return retval ? retval : context->CreateUndefined();
    }
  }
  return nullptr;
}

void FakeEngine::RunUntilIdle() {
  // Messages queued by handlers during delivery are drained in the same call, because the loop
  // runs until the queue is empty.
  while (!queue.empty()) {
    Pending p = queue.front();
    queue.pop_front();
    auto browser = p.browser.lock();
    // Messages for a browser that has been destroyed are dropped.
    if (!browser) continue;
    if (p.target == PID_BROWSER) {
      if (browser->client()) browser->client()->OnProcessMessageReceived(browser, PID_RENDERER, p.message);
    } else if (render_app) {
      if (RenderProcessHandler* handler = render_app->GetRenderProcessHandler()) {
        handler->OnProcessMessageReceived(browser, PID_BROWSER, p.message);
      }
    }
  }
}

std::shared_ptr<FakeBrowser> FakeEngine::FindBrowser(int id) const {
  auto it = browsers.find(id);
  return it == browsers.end() ? nullptr : it->second;
}

// The backend's functions.

int ExecuteProcess(const MainArgs& args, AppPtr app) {
  CommandLine command_line = CommandLine::FromArgv(args.argc, args.argv);
  // Without a process-type switch the caller is the browser process, so -1 is returned. A process
  // type other than the renderer returns 0 and does nothing.
  if (!command_line.HasSwitch(kProcessTypeSwitch)) return -1;
  if (command_line.GetSwitchValue(kProcessTypeSwitch) == kRendererProcessType) {
    FakeEngine& engine = FakeEngine::Get();
    engine.render_app = app;
    if (RenderProcessHandler* handler = app ? app->GetRenderProcessHandler() : nullptr) {
      handler->OnRenderThreadCreated();
      // OnRenderThreadCreated comes first, then OnWebKitInitialized, both before any browser or
      // context exists.
      handler->OnWebKitInitialized();
    }
  }
  return 0;
}

bool Initialize(const MainArgs& args, const Settings& settings, AppPtr app) {
  FakeEngine& engine = FakeEngine::Get();
  // A second Initialize fails until Shutdown clears the initialized flag.
  if (engine.initialized || engine.refuse_initialize) return false;
  engine.settings = settings;
  engine.browser_app = app;
  // When command-line arguments are disabled, only the program name is kept.
  engine.command_line = settings.command_line_args_disabled
                            ? CommandLine(std::vector<std::string>{args.argc > 0 ? args.argv[0] : ""})
                            : CommandLine::FromArgv(args.argc, args.argv);
  // The hook gets an empty process type and may edit the command line before the engine is marked
  // initialized.
  if (app) app->OnBeforeCommandLineProcessing("", &engine.command_line);
  engine.initialized = true;
  if (app) {
    if (BrowserProcessHandler* handler = app->GetBrowserProcessHandler()) {
      handler->OnContextInitialized();
    }
  }
  return true;
}

void Shutdown() {
  FakeEngine& engine = FakeEngine::Get();
  engine.initialized = false;
  engine.shut_down = true;
}

void PrewarmWebProcess() {
  FakeEngine& engine = FakeEngine::Get();
  // This records whether the engine was initialized at the time of the call.
  engine.web_process_prewarmed = engine.initialized;
}

void PreconnectAhead(const std::string&) {}

bool CreateBrowser(const WindowInfo& window_info, std::shared_ptr<Client> client,
                   const std::string& url, const BrowserSettings& settings,
                   std::shared_ptr<RequestContextHandler> request_context_handler) {
  FakeEngine& engine = FakeEngine::Get();
  if (!engine.initialized) return false;
  // Browser ids come from next_browser_id, and each browser starts with main frame 1 at the URL
  // and one history entry.
  auto browser = std::make_shared<FakeBrowser>(engine.next_browser_id++, client);
  browser->AddFrame(1, url, true);
  browser->history_.push_back(url);
  browser->SetBounds(window_info.x, window_info.y, window_info.width, window_info.height);
  engine.browsers[browser->GetIdentifier()] = browser;
  // The engine keeps only the handler from the latest CreateBrowser call.
  engine.request_context_handler = request_context_handler;
  if (engine.defer_after_created) {
    std::weak_ptr<FakeBrowser> weak = browser;
    engine.deferred.push_back([weak, client] {
      // A deferred OnAfterCreated is skipped if the browser is gone or closed by the time it runs.
      if (auto b = weak.lock(); b && !b->closed && client) client->OnAfterCreated(b);
    });
  } else if (client) {
    client->OnAfterCreated(browser);
  }
  return true;
}

bool IsUiThread() { return true; }

void DoMessageLoopWork(int) {
  FakeEngine& engine = FakeEngine::Get();
  ++engine.loop_work_calls;
  // The deferred list is moved out first, so work queued by these closures runs on the next call
  // rather than this one. Messages are drained after the deferred work, and the on_loop_work hook
  // runs last.
  auto work = std::move(engine.deferred);
  engine.deferred.clear();
  for (auto& w : work) w();
  engine.RunUntilIdle();
  if (engine.on_loop_work) engine.on_loop_work();
}

bool VisitAllCookies(std::shared_ptr<CookieVisitor> visitor) {
  FakeEngine& engine = FakeEngine::Get();
  if (!engine.initialized || !visitor) return false;
  engine.deferred.push_back([visitor] {
    // The visit runs over a copy of the cookie list taken when the closure runs. With no cookies,
    // the visitor is never called.
    const auto cookies = FakeEngine::Get().cookies;
    const int total = static_cast<int>(cookies.size());
    for (int i = 0; i < total; ++i) {
      bool delete_cookie = false;
      // delete_cookie is read by no one; returning false ends the visit.
      if (!visitor->Visit(cookies[i], i, total, &delete_cookie)) break;
    }
  });
  return true;
}

bool SetCookie(const std::string& url, const Cookie& cookie,
               std::shared_ptr<CompletionCallback> callback) {
  FakeEngine& engine = FakeEngine::Get();
  if (!engine.initialized) return false;
  // The cookie is stored at once, and a duplicate is kept as a second entry. The URL is not used;
  // only the callback is deferred.
  engine.cookies.push_back(cookie);
  if (callback) engine.deferred.push_back([callback] { callback->OnComplete(); });
  return true;
}

std::string GetRuntimeDir() { return FakeEngine::Get().runtime_dir; }

bool DevToolsAvailable() { return FakeEngine::Get().devtools_available; }

bool RegisterExtension(const std::string& extension_name, const std::string& javascript_code,
                       std::shared_ptr<V8Handler> handler) {
  if (!handler) return false;
  FakeExtension ext;
  ext.name = extension_name;
  ext.code = javascript_code;
  ext.handler = std::move(handler);
  // The native names are taken from the extension's code and are later matched by CallNative.
  ResolveNativeDeclarations(javascript_code, &ext.natives);
  FakeEngine::Get().extensions.push_back(std::move(ext));
  return true;
}

V8ContextPtr GetCurrentV8Context() {
  auto& entered = FakeEngine::Get().entered;
  // Returns null outside any Enter; otherwise returns the most recently entered context.
  return entered.empty() ? nullptr : entered.back();
}

}  // namespace jrn::engine
