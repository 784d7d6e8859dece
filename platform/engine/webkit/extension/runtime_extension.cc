// The engine inside a WebKit web process: the renderer side. The browser
// process functions have nothing to do here.
#include <dlfcn.h>
#include <stdio.h>

#include <string>

#include "platform/engine/cookie.h"
#include "platform/engine/engine_log.h"
#include "platform/engine/native_declarations.h"
#include "platform/engine/runtime.h"
#include "platform/engine/webkit/codec/internal_messages.h"
#include "platform/engine/webkit/codec/message_codec.h"
#include "platform/engine/webkit/extension/browser_extension.h"
#include "platform/engine/webkit/extension/render_state.h"
#include "platform/engine/webkit/extension/v8_jsc.h"

namespace jrn::engine {

namespace {

// Names one native function: an index into RenderState::extensions and the name handed to its
// handler. It is an index because push_back can move the vector's elements, and a pointer would
// not survive that.
struct NativeBinding {
  size_t extension;
  std::string name;
};

// The shared callback of every native function. It looks up the V8ContextJsc of the calling JSC
// context and returns undefined when that context is unknown or released, or the index is out of
// range. Otherwise it runs the handler between Enter and Exit, so GetCurrentV8Context sees this
// context. A non-empty exception string is thrown into the script. The result is the handler's
// value when that is a JSC value, and undefined otherwise.
JSCValue* OnNativeCall(GPtrArray* args, gpointer data) {
  auto* binding = static_cast<NativeBinding*>(data);
  RenderState& st = RenderState::Get();
  JSCContext* jsc = jsc_context_get_current();
  auto it = st.contexts.find(jsc);
  std::shared_ptr<V8ContextJsc> context = it == st.contexts.end() ? nullptr : it->second.lock();
  if (!context || binding->extension >= st.extensions.size()) {
    return jsc ? jsc_value_new_undefined(jsc) : nullptr;
  }
  V8ValueList arguments;
  for (guint i = 0; args && i < args->len; ++i) {
    // Each argument gets its own reference before it is given to Wrap.
    arguments.push_back(context->Wrap(JSC_VALUE(g_object_ref(g_ptr_array_index(args, i)))));
  }
  V8ValuePtr retval;
  std::string exception;
  context->Enter();
  st.extensions[binding->extension].handler->Execute(binding->name, nullptr, arguments, retval,
                                                     exception);
  context->Exit();
  if (!exception.empty()) jsc_context_throw(jsc, exception.c_str());
  auto* result = dynamic_cast<V8ValueJsc*>(retval.get());
  return result ? JSC_VALUE(g_object_ref(result->jsc())) : jsc_value_new_undefined(jsc);
}

void InstallExtensions(V8ContextJsc& context) {
  RenderState& st = RenderState::Get();
  if (st.extensions.empty()) return;
  JSCContext* jsc = context.jsc();
  JSCValue* global = jsc_context_get_global_object(jsc);
  // The check skips a second definition on the same global, where the holder is already
  // non-configurable.
  if (!jsc_value_object_has_property(global, kNativeHolderName)) {
    JSCValue* holder = jsc_value_new_object(jsc, nullptr, nullptr);
    for (size_t e = 0; e < st.extensions.size(); ++e) {
      for (const auto& name : st.extensions[e].natives) {
        JSCValue* fn = jsc_value_new_function_variadic(
            jsc, name.c_str(), G_CALLBACK(OnNativeCall), new NativeBinding{e, name},
            [](gpointer d) { delete static_cast<NativeBinding*>(d); }, JSC_TYPE_VALUE);
        jsc_value_object_define_property_data(holder, name.c_str(),
                                              JSC_VALUE_PROPERTY_CONFIGURABLE, fn);
        g_object_unref(fn);
      }
    }
    // Read-only, hidden and permanent: a page cannot swap the natives.
    jsc_value_object_define_property_data(global, kNativeHolderName,
                                          static_cast<JSCValuePropertyFlags>(0), holder);
    g_object_unref(holder);
  }
  g_object_unref(global);
  for (const auto& ext : st.extensions) {
    JSCValue* r = jsc_context_evaluate_with_source_uri(jsc, ext.code.c_str(),
                                                       static_cast<gssize>(ext.code.size()),
                                                       ext.name.c_str(), 1);
    if (r) g_object_unref(r);
    if (JSCException* ex = jsc_context_get_exception(jsc)) {
      ENGINE_LOG(ERROR) << "extension " << ext.name << " failed: " << jsc_exception_get_message(ex);
      jsc_context_clear_exception(jsc);
    }
  }
}

// Moving the context out of the frame means a second call finds nothing to release. The handler
// hears of the release before Invalidate, while the context still works. Erasing the map entry
// stops native calls from finding it.
void ReleaseContext(const std::shared_ptr<BrowserExtension>& browser,
                    const std::shared_ptr<FrameExtension>& frame) {
  std::shared_ptr<V8ContextJsc> context = std::move(frame->context);
  if (!context) return;
  RenderState& st = RenderState::Get();
  if (st.handler) st.handler->OnContextReleased(browser, frame, context);
  context->Invalidate();
  st.contexts.erase(context->jsc());
}

// The local copy keeps the FrameExtension alive after its entry is erased. Only subframes are
// reported gone to the browser process, never the main frame.
void DropFrame(const std::shared_ptr<BrowserExtension>& browser, int32_t id) {
  auto it = browser->frames().find(id);
  if (it == browser->frames().end()) return;
  auto frame = it->second;
  browser->frames().erase(it);
  ReleaseContext(browser, frame);
  if (!frame->IsMain()) browser->SendInternal(kFrameGoneMessage, g_variant_new("(i)", id));
}

// OnWindowObjectCleared needs this; it is defined below.
std::shared_ptr<BrowserExtension> BrowserFor(WebKitWebPage* page);

// Runs for each new window object in the page's world. It releases the frame's previous context,
// then gets or creates the FrameExtension and makes a new V8ContextJsc. Extensions are installed
// before the browser process hears kFrameCreatedMessage (id, URL, main flag) and before the
// handler's OnContextCreated.
void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
  if (world != webkit_script_world_get_default()) return;
  RenderState& st = RenderState::Get();
  auto browser = BrowserFor(page);
  const bool is_main = webkit_frame_is_main_frame(frame);
  if (is_main) {
    // A new main document: every frame of the old one is gone.
    std::vector<int32_t> ids;
    for (auto& [id, f] : browser->frames()) ids.push_back(id);
    for (int32_t id : ids) {
      auto it = browser->frames().find(id);
      if (it == browser->frames().end()) continue;
      // The main frame's own entry stays, with only its context released. Every other frame
      // belonged to the old document and is dropped.
      if (it->second->IsMain() && it->second->frame() == frame) {
        ReleaseContext(browser, it->second);
      } else {
        DropFrame(browser, id);
      }
    }
  } else {
    // A subframe releases only its own previous context. ReleaseContext does not erase from the
    // map, so the loop stays valid.
    for (auto& [id, f] : browser->frames()) {
      if (f->frame() == frame) {
        ReleaseContext(browser, f);
        break;
      }
    }
  }
  auto frame_obj = browser->FrameFor(frame);
  if (!is_main) {
    std::weak_ptr<BrowserExtension> weak_browser = browser;
    const int32_t id = frame_obj->GetIdentifier();
    std::weak_ptr<FrameExtension> weak_frame = frame_obj;
    // Runs from the main loop after WebKit finalizes the subframe. The weak pointers keep this
    // callback from holding the browser or frame alive.
    frame_obj->set_on_gone([weak_browser, weak_frame, id] {
      auto b = weak_browser.lock();
      auto f = weak_frame.lock();
      // Only if the entry is still this (now frameless) frame.
      if (b && f && b->frames().count(id) && b->frames()[id] == f) DropFrame(b, id);
    });
  }
  JSCContext* jsc = webkit_frame_get_js_context_for_script_world(frame, world);
  auto context = std::make_shared<V8ContextJsc>(jsc, browser, frame_obj);
  g_object_unref(jsc);
  // A weak entry lets native calls and GetCurrentV8Context find the wrapper from JSC's current
  // context.
  st.contexts[context->jsc()] = context;
  frame_obj->context = context;
  InstallExtensions(*context);
  const std::string url = frame_obj->GetURL();
  browser->SendInternal(kFrameCreatedMessage,
                        g_variant_new("(isb)", frame_obj->GetIdentifier(), url.c_str(), is_main));
  if (st.handler) st.handler->OnContextCreated(browser, frame_obj, context);
}

// Always returns TRUE, claiming every message. Of the internal names, only a well-typed run-script
// message is acted on, and the rest are ignored here. Other names are decoded into a
// ProcessMessage and passed to the handler as coming from the browser process.
gboolean OnPageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  RenderState& st = RenderState::Get();
  auto browser = BrowserFor(page);
  const gchar* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!name) return TRUE;
  if (IsInternalMessageName(name)) {
    if (std::string(name) == kRunScriptMessage && parameters &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(issi)"))) {
      gint32 id = 0, line = 0;
      const gchar* code = nullptr;
      const gchar* url = nullptr;
      // The &s strings are borrowed from the message's parameters, and ExecuteJavaScript takes
      // them as std::string. An unknown or finalized frame id runs nothing.
      g_variant_get(parameters, "(i&s&si)", &id, &code, &url, &line);
      if (FramePtr frame = browser->GetFrame(id)) frame->ExecuteJavaScript(code, url, line);
    }
    return TRUE;
  }
  if (st.handler) {
    auto msg = ProcessMessage::Create(name);
    *msg->GetArgumentList() = DecodeList(parameters);
    st.handler->OnProcessMessageReceived(browser, PID_BROWSER, msg);
  }
  return TRUE;
}

// The weak-reference notify for a finalized page. The browser is invalidated first, so nothing
// more is sent. Every frame's context is released, which tells the handler, then the frames are
// cleared and OnBrowserDestroyed runs. No frame-gone messages go out.
void OnPageFinalized(gpointer, GObject* gone) {
  RenderState& st = RenderState::Get();
  auto it = st.browsers.find(reinterpret_cast<WebKitWebPage*>(gone));
  if (it == st.browsers.end()) return;
  auto browser = it->second;
  st.browsers.erase(it);
  browser->Invalidate();
  std::vector<int32_t> ids;
  for (auto& [id, f] : browser->frames()) ids.push_back(id);
  for (int32_t id : ids) {
    auto f = browser->frames().find(id);
    if (f != browser->frames().end()) ReleaseContext(browser, f->second);
  }
  browser->frames().clear();
  if (st.handler) st.handler->OnBrowserDestroyed(browser);
}

// operator[] inserts the slot. The first sight of a page, from page-created or a window object,
// creates the BrowserExtension and attaches the finalize reference and message handler once, then
// announces the browser.
std::shared_ptr<BrowserExtension> BrowserFor(WebKitWebPage* page) {
  RenderState& st = RenderState::Get();
  auto& slot = st.browsers[page];
  if (!slot) {
    slot = std::make_shared<BrowserExtension>(page);
    g_object_weak_ref(G_OBJECT(page), OnPageFinalized, nullptr);
    g_signal_connect(page, "user-message-received", G_CALLBACK(OnPageMessage), nullptr);
    if (st.handler) st.handler->OnBrowserCreated(slot);
  }
  return slot;
}

// Draggable regions. WebKitGTK does not parse "-webkit-app-region" (its
// CSS parser drops the declaration), so a script in a world of our own,
// invisible to the page, finds the declarations in the page's <style>
// elements, its same-origin <link> stylesheets (their text fetched again,
// from the cache as a rule) and style attributes (or in the computed style
// where an engine knows the property), measures the elements in document
// order and reports "x y w h d|..." whenever the list changes.
constexpr char kDragRegionScript[] = R"JS((function () {
  var report = __jrnReportRegions, last = null, pending = false;
  var supported = !!(window.CSS && CSS.supports && CSS.supports('-webkit-app-region', 'drag'));
  var re = /-webkit-app-region\s*:\s*(no-drag|drag)/i;
  // Linked sheets' text by address; null while it is being fetched. A
  // bundled client keeps its whole CSS there, so it counts as <style> does.
  var sheets = new Map();
  function sheetText(link) {
    var href = link.href;
    if (!href || !/(^|\s)stylesheet(\s|$)/i.test(link.rel || '') || link.disabled) return '';
    var url;
    try { url = new URL(href, document.baseURI); } catch (e) { return ''; }
    // Another origin's text is not ours to read.
    if (url.origin !== location.origin) return '';
    if (sheets.has(url.href)) return sheets.get(url.href) || '';
    sheets.set(url.href, null);
    fetch(url.href, {credentials: 'same-origin'}).then(function (r) {
      return r.ok ? r.text() : '';
    }).catch(function () { return ''; }).then(function (text) {
      sheets.set(url.href, String(text).slice(0, 4 << 20));
      schedule();
    });
    return '';
  }
  function addRules(map, text) {
    text = text.replace(/\/\*[\s\S]*?\*\//g, '');
    var rule = /([^{}]+)\{([^{}]*)\}/g, m;
    while ((m = rule.exec(text))) {
      var v = re.exec(m[2]);
      if (!v) continue;
      var els;
      try { els = document.querySelectorAll(m[1].trim()); } catch (e) { continue; }
      for (var k = 0; k < els.length; k++) map.set(els[k], v[1].toLowerCase());
    }
  }
  function declared() {
    var map = new Map();
    // In document order, as the cascade takes them.
    var styles = document.querySelectorAll('style, link');
    for (var i = 0; i < styles.length; i++) {
      var el = styles[i];
      addRules(map, el.tagName === 'LINK' ? sheetText(el) : (el.textContent || ''));
    }
    var inline = document.querySelectorAll('[style]');
    for (var j = 0; j < inline.length; j++) {
      var w = re.exec(inline[j].getAttribute('style') || '');
      if (w) map.set(inline[j], w[1].toLowerCase());
    }
    return map;
  }
  function compute() {
    pending = false;
    var out = [], map = supported ? null : declared();
    var all = document.getElementsByTagName('*');
    for (var i = 0; i < all.length && out.length < 4096; i++) {
      var v = supported ? getComputedStyle(all[i]).getPropertyValue('-webkit-app-region')
                        : map.get(all[i]);
      if (v !== 'drag' && v !== 'no-drag') continue;
      var r = all[i].getBoundingClientRect();
      if (r.width <= 0 || r.height <= 0) continue;
      out.push([Math.round(r.left), Math.round(r.top), Math.round(r.width),
                Math.round(r.height), v === 'drag' ? 1 : 0].join(' '));
    }
    var s = out.join('|');
    if (s !== last) { last = s; report(s); }
  }
  function schedule() { if (!pending) { pending = true; setTimeout(compute, 30); } }
  new MutationObserver(schedule).observe(document, {subtree: true, childList: true,
      attributes: true, characterData: true});
  window.addEventListener('resize', schedule);
  window.addEventListener('scroll', schedule, true);
  window.addEventListener('load', schedule);
  // A stylesheet that (re)loads may bring other text under the same
  // address: it is read again. Load events do not bubble; capture sees them.
  document.addEventListener('load', function (e) {
    var t = e.target;
    if (t && t.tagName === 'LINK') {
      try {
        var key = new URL(t.href, document.baseURI).href;
        if (sheets.get(key) !== null) sheets.delete(key);  // null: its fetch is on the way
      } catch (x) {}
      schedule();
    }
  }, true);
  compute();
})();)JS";

// A named world of its own, out of the page's reach, kept for the process.
WebKitScriptWorld* DragRegionWorld() {
  static WebKitScriptWorld* world = webkit_script_world_new_with_name("jrn-drag-regions");
  return world;
}

// The page id travels as the user-data pointer's value. The text is cut to 262144 characters and
// at most 4096 entries. An entry that does not read as five integers is skipped. Example: "10 0
// 200 30 1|10 0 20 20 0" becomes (10,0,200,30,true) and (10,0,20,20,false). Empty text sends an
// empty list. Nothing is sent when no live browser has that page id.
void OnRegionsReported(const char* text, gpointer data) {
  const guint64 page_id = reinterpret_cast<guintptr>(data);
  RenderState& st = RenderState::Get();
  for (auto& [page, browser] : st.browsers) {
    if (!browser->page() || webkit_web_page_get_id(page) != page_id) continue;
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiiib)"));
    const std::string all = text ? std::string(text).substr(0, 1 << 18) : std::string();
    size_t start = 0;
    int count = 0;
    while (start < all.size() && count < 4096) {
      size_t end = all.find('|', start);
      if (end == std::string::npos) end = all.size();
      int x = 0, y = 0, w = 0, h = 0, d = 0;
      if (sscanf(all.substr(start, end - start).c_str(), "%d %d %d %d %d", &x, &y, &w, &h, &d) == 5) {
        g_variant_builder_add(&list, "(iiiib)", x, y, w, h, d != 0);
        ++count;
      }
      start = end + 1;
    }
    browser->SendInternal(kDragRegionsMessage, g_variant_new("(a(iiiib))", &list));
    return;
  }
}

// Runs on each document-loaded, in the main frame only. It defines __jrnReportRegions, a function
// of one string returning nothing, in the drag-region world before evaluating the script, which
// calls it at once and again on each change.
void OnDocumentLoaded(WebKitWebPage* page, gpointer) {
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  if (!frame) return;
  JSCContext* jsc = webkit_frame_get_js_context_for_script_world(frame, DragRegionWorld());
  JSCValue* report = jsc_value_new_function(
      jsc, "__jrnReportRegions", G_CALLBACK(OnRegionsReported),
      reinterpret_cast<gpointer>(static_cast<guintptr>(webkit_web_page_get_id(page))), nullptr,
      G_TYPE_NONE, 1, G_TYPE_STRING);
  jsc_context_set_value(jsc, "__jrnReportRegions", report);
  g_object_unref(report);
  JSCValue* r = jsc_context_evaluate(jsc, kDragRegionScript, -1);
  if (r) g_object_unref(r);
  if (JSCException* ex = jsc_context_get_exception(jsc)) {
    ENGINE_LOG(ERROR) << "draggable regions: " << jsc_exception_get_message(ex);
    jsc_context_clear_exception(jsc);
  }
  g_object_unref(jsc);
}

// Makes the BrowserExtension exist before any message or window object, and hooks document-loaded
// for drag regions.
void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  BrowserFor(page);
  g_signal_connect(page, "document-loaded", G_CALLBACK(OnDocumentLoaded), nullptr);
}

}  // namespace

// Never deleted, so no destructor runs at exit and the reference stays valid for the whole
// process.
RenderState& RenderState::Get() {
  static RenderState* state = new RenderState();  // lives as long as the process
  return *state;
}

// Stores the app and its render handler, runs the handler's two startup hooks, then connects
// window-object-cleared on the default world and page-created on the extension. Returns early once
// an app is stored.
void StartRenderer(AppPtr app) {
  RenderState& st = RenderState::Get();
  if (st.app) return;
  st.app = std::move(app);
  st.handler = st.app ? st.app->GetRenderProcessHandler() : nullptr;
  if (st.handler) {
    st.handler->OnRenderThreadCreated();
    st.handler->OnWebKitInitialized();
  }
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(OnWindowObjectCleared), nullptr);
  // The entry point sets the extension before the renderer starts; without it, pages are first
  // seen through window objects.
  if (st.extension) {
    g_signal_connect(st.extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
  }
}

// Starts the renderer only for the renderer process type, and returns 0 either way.
int ExecuteProcess(const MainArgs& args, AppPtr app) {
  CommandLine command_line = CommandLine::FromArgv(args.argc, args.argv);
  if (command_line.GetSwitchValue(kProcessTypeSwitch) == kRendererProcessType) {
    StartRenderer(std::move(app));
  }
  return 0;
}

// The browser-process functions are inert here: they report failure, do nothing or say no.
bool Initialize(const MainArgs&, const Settings&, AppPtr) { return false; }

void Shutdown() {}

bool CreateBrowser(const WindowInfo&, std::shared_ptr<Client>, const std::string&,
                   const BrowserSettings&, std::shared_ptr<RequestContextHandler>) {
  return false;
}

void DoMessageLoopWork(int) {}
bool IsUiThread() { return true; }

bool VisitAllCookies(std::shared_ptr<CookieVisitor>) { return false; }
bool SetCookie(const std::string&, const Cookie&, std::shared_ptr<CompletionCallback>) {
  return false;
}

// The directory of the loaded module containing StartRenderer, found by dladdr, or "." when that
// fails or the path has no slash. Example: "/opt/app/lib/libjrn.so" gives "/opt/app/lib".
std::string GetRuntimeDir() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&StartRenderer), &info) || !info.dli_fname) return ".";
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool DevToolsAvailable() { return false; }

// A null handler is refused. ResolveNativeDeclarations rewrites the code and fills in the native
// names. Because InstallExtensions runs when a context is created, only window objects created
// later receive the extension.
bool RegisterExtension(const std::string& extension_name, const std::string& javascript_code,
                       std::shared_ptr<V8Handler> handler) {
  if (!handler) return false;
  RegisteredExtension ext;
  ext.name = extension_name;
  ext.code = ResolveNativeDeclarations(javascript_code, &ext.natives);
  ext.handler = std::move(handler);
  RenderState::Get().extensions.push_back(std::move(ext));
  return true;
}

// Returns the last entered context, if any. Otherwise it returns the wrapper registered for JSC's
// current context, or null when there is none or it was released.
V8ContextPtr GetCurrentV8Context() {
  RenderState& st = RenderState::Get();
  if (!st.entered.empty()) return st.entered.back();
  JSCContext* jsc = jsc_context_get_current();
  auto it = st.contexts.find(jsc);
  return it == st.contexts.end() ? nullptr : it->second.lock();
}

}  // namespace jrn::engine
