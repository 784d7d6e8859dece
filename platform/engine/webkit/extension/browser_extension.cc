/*
 * Implements the web process's Frame and Browser on WebKit frames and pages. BrowserExtension maps
 * folded frame identifiers to FrameExtensions, which FrameFor creates on demand. Each
 * FrameExtension holds its WebKitFrame weakly and turns invalid, with every operation a no-op,
 * once WebKit finalizes the frame. Navigation and scripts run as JavaScript in the page's default
 * world, while origins are read by a script in a separate named world. Messages reach the browser
 * process as WebKit user messages, framed with the sender's frame identifier and origins, and
 * internal message names are refused from callers.
 */
#include "platform/engine/webkit/extension/browser_extension.h"

#include "platform/engine/frame_identifier.h"
#include "platform/engine/webkit/codec/internal_messages.h"
#include "platform/engine/webkit/codec/message_codec.h"
#include "platform/engine/webkit/codec/script_literal.h"
#include "platform/engine/webkit/extension/v8_jsc.h"

namespace jrn::engine {

namespace {

// Runs in the default world, so the code sees the page's own globals. The result is discarded and
// any exception cleared, so it does not stay pending on the context. A negative line is clamped to
// 0.
void EvaluateInFrame(WebKitFrame* frame, const std::string& code, const std::string& url,
                     int line) {
  JSCContext* context =
      webkit_frame_get_js_context_for_script_world(frame, webkit_script_world_get_default());
  JSCValue* result = jsc_context_evaluate_with_source_uri(
      context, code.c_str(), static_cast<gssize>(code.size()), url.c_str(),
      static_cast<guint>(line < 0 ? 0 : line));
  if (result) g_object_unref(result);
  jsc_context_clear_exception(context);
  g_object_unref(context);
}

// The page's own script cannot reach a world of ours, so what it answers
// there is the origin WebKit enforces for the document.
WebKitScriptWorld* OriginWorld() {
  // Created on first use and kept for the process: every frame is asked in the same world.
  static WebKitScriptWorld* world = webkit_script_world_new_with_name("jrn-origin");
  return world;
}

// A document that changed document.domain shares its objects with other
// origins of the same site, and a call into the bridge is credited to the
// frame whose function it calls, not to the caller: such a document is
// never reported as its own origin (the suffix makes it no origin at all).
constexpr char kOriginScript[] = R"((function() {
  var origin = self.origin;
  try {
    var unbracket = function(h) { return h.replace(/^\[|\]$/g, ""); };
    var host = unbracket(new URL(origin).hostname);
    if (unbracket(document.domain) !== host) return origin + " document.domain=" + document.domain;
  } catch (e) {}
  return origin;
})())";

std::string OriginOf(WebKitFrame* frame) {
  if (!frame) return "";
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, OriginWorld());
  if (!context) return "";
  std::string origin;
  if (JSCValue* value = jsc_context_evaluate(context, kOriginScript, -1)) {
    if (jsc_value_is_string(value)) {
      gchar* text = jsc_value_to_string(value);
      origin = text ? text : "";
      g_free(text);
    }
    g_object_unref(value);
  }
  jsc_context_clear_exception(context);
  g_object_unref(context);
  return origin;
}

}  // namespace

// WebKit's frame id is folded to int32 by FoldFrameIdentifier, and that value is also the key in
// BrowserExtension's map. The weak reference lets WebKit finalize the frame while this object
// lives on.
FrameExtension::FrameExtension(WebKitFrame* frame, bool is_main)
    : frame_(frame), id_(FoldFrameIdentifier(webkit_frame_get_id(frame))), is_main_(is_main) {
  g_object_weak_ref(G_OBJECT(frame_), &FrameExtension::OnFrameFinalized, this);
}

FrameExtension::~FrameExtension() {
  // Only while the frame is alive: after finalization frame_ is null and GObject has already
  // dropped the weak reference.
  if (frame_) g_object_weak_unref(G_OBJECT(frame_), &FrameExtension::OnFrameFinalized, this);
}

// GObject calls this during finalization. Clearing frame_ makes IsValid false. on_gone_ is moved
// out, so it runs at most once.
void FrameExtension::OnFrameFinalized(gpointer self, GObject*) {
  auto* frame = static_cast<FrameExtension*>(self);
  frame->frame_ = nullptr;
  if (!frame->on_gone_) return;
  // Not from inside WebKit's teardown of the frame.
  auto* pending = new std::function<void()>(std::move(frame->on_gone_));
  // The idle source runs the callback once from the main loop and then frees the heap copy.
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* f = static_cast<std::function<void()>*>(data);
        (*f)();
        delete f;
        return G_SOURCE_REMOVE;
      },
      pending);
}

std::string FrameExtension::GetURL() const {
  const gchar* uri = frame_ ? webkit_frame_get_uri(frame_) : nullptr;
  return uri ? uri : "";
}

void FrameExtension::LoadURL(const std::string& url) {
  if (!frame_) return;
  // The URL goes in as an escaped string literal, so its characters cannot end the assignment or
  // add code.
  EvaluateInFrame(frame_, "window.location.href = " + ScriptStringLiteral(url) + ";", "", 0);
}

void FrameExtension::ExecuteJavaScript(const std::string& code, const std::string& script_url,
                                       int start_line) {
  // With no script URL, the code is attributed to the frame's current URL.
  if (frame_) EvaluateInFrame(frame_, code, script_url.empty() ? GetURL() : script_url, start_line);
}

std::string FrameExtension::GetSecurityOrigin() const { return OriginOf(frame_); }

// Sends only to the browser process, and only while the frame, browser and page are alive.
// Internal names are refused, so a caller cannot pose as an engine message. The sender carries the
// frame's id, its main flag, its own origin and the main frame's origin.
bool FrameExtension::SendProcessMessage(ProcessId target, ProcessMessagePtr message) {
  auto browser = browser_.lock();
  if (!frame_ || !browser || !browser->page() || target != PID_BROWSER || !message ||
      IsInternalMessageName(message->GetName())) {
    return false;
  }
  MessageSender sender;
  sender.frame_id = id_;
  sender.is_main_frame = is_main_;
  sender.origin = OriginOf(frame_);
  WebKitFrame* main = webkit_web_page_get_main_frame(browser->page());
  // For the main frame its own origin is reused, not evaluated a second time.
  sender.top_origin = main == frame_ ? sender.origin : OriginOf(main);
  browser->SendInternal(message->GetName().c_str(),
                        EncodeFramedMessage(sender, message->args()));
  return true;
}

BrowserExtension::BrowserExtension(WebKitWebPage* page)
    : page_(page), id_(static_cast<int>(webkit_web_page_get_id(page))) {}

BrowserExtension::~BrowserExtension() = default;

// Returns the entry for the frame's id. It is replaced when missing or when it wraps another
// WebKitFrame, which includes an entry already finalized, whose frame() is null. weak_from_this
// requires this object to be owned by a shared_ptr; otherwise the back pointer stays empty.
std::shared_ptr<FrameExtension> BrowserExtension::FrameFor(WebKitFrame* frame) {
  const int32_t id = FoldFrameIdentifier(webkit_frame_get_id(frame));
  auto& slot = frames_[id];
  if (!slot || slot->frame() != frame) {
    slot = std::make_shared<FrameExtension>(frame, webkit_frame_is_main_frame(frame));
    slot->set_browser(weak_from_this());
  }
  return slot;
}

// A linear scan that skips entries whose WebKitFrame is gone. Null when no live main frame is
// recorded.
FramePtr BrowserExtension::GetMainFrame() {
  for (auto& [id, frame] : frames_) {
    if (frame->IsMain() && frame->IsValid()) return frame;
  }
  return nullptr;
}

FramePtr BrowserExtension::GetFrame(int32_t identifier) {
  auto it = frames_.find(identifier);
  return it != frames_.end() && it->second->IsValid() ? it->second : nullptr;
}

std::vector<int32_t> BrowserExtension::GetFrameIdentifiers() {
  std::vector<int32_t> ids;
  for (auto& [id, frame] : frames_) {
    if (frame->IsValid()) ids.push_back(id);
  }
  return ids;
}

// GoBack and Reload act through script in the main frame and do nothing without a live main frame.
void BrowserExtension::GoBack() {
  if (FramePtr main = GetMainFrame()) main->ExecuteJavaScript("history.back();", "", 0);
}

void BrowserExtension::Reload() {
  if (FramePtr main = GetMainFrame()) main->ExecuteJavaScript("location.reload();", "", 0);
}

// A default MessageSender carries no frame identifier or origin.
bool BrowserExtension::SendProcessMessage(ProcessId target, ProcessMessagePtr message) {
  if (!page_ || target != PID_BROWSER || !message || IsInternalMessageName(message->GetName())) {
    return false;
  }
  // Not from a frame: the browser side sees an unknown sender.
  SendInternal(message->GetName().c_str(), EncodeFramedMessage(MessageSender(), message->args()));
  return true;
}

// Ownership of |parameters|, possibly floating, passes here. Without a page it is sunk and
// released. With one, the new user message takes it. The send asks for no reply.
void BrowserExtension::SendInternal(const char* name, GVariant* parameters) {
  if (!page_) {
    g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  webkit_web_page_send_message_to_view(page_, webkit_user_message_new(name, parameters), nullptr,
                                       nullptr, nullptr);
}

}  // namespace jrn::engine
