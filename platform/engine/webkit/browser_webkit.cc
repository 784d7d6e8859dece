/*
 * Backs the engine's Browser and Frame on WebKitGTK: BrowserWebKit wraps one WebKitWebView,
 * connects its GTK and WebKit signals in Attach, and turns each signal into a call on the Client.
 * Handlers get the raw BrowserWebKit pointer and call shared_from_this, so the object must already
 * be owned by a shared_ptr before Attach; OnDestroy disconnects every handler before the view
 * reference is dropped. Frames are tracked from internal messages sent by the web-process
 * extension, and FrameWebKit routes its loads and scripts back through the browser as page
 * messages. Messages bound for the renderer are encoded as GVariants and, from other threads,
 * handed to the GTK main context.
 */
#include "platform/engine/webkit/browser_webkit.h"

#include <algorithm>

#include "platform/engine/engine_log.h"
#include "platform/engine/webkit/codec/internal_messages.h"
#include "platform/engine/webkit/codec/message_codec.h"
#include "platform/engine/webkit/codec/script_literal.h"
#include "platform/engine/webkit/engine_state_webkit.h"
#include "platform/engine/webkit/tls_trust_webkit.h"
#include "platform/engine/webkit/top_navigation_webkit.h"
#include "platform/kit/windows_key_code_gtk.h"

namespace jrn::engine {

namespace {

// Recovers the browser from the user data that every signal in Attach is connected with.
BrowserWebKit* Self(gpointer p) { return static_cast<BrowserWebKit*>(p); }

// A cancelled load maps to ERR_ABORTED, an unknown scheme or a URI WebKit cannot show to
// ERR_UNKNOWN_URL_SCHEME, any TLS-domain error to ERR_CERT_INVALID, and everything else, including
// a null error, to ERR_FAILED.
int MapLoadError(GError* error) {
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    return ERR_ABORTED;
  }
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI)) {
    return ERR_UNKNOWN_URL_SCHEME;
  }
  if (error && error->domain == G_TLS_ERROR) return ERR_CERT_INVALID;
  return ERR_FAILED;
}

// A multimap keeps every value of a repeated header name; a null header set gives an empty map.
HeaderMap ToHeaderMap(SoupMessageHeaders* headers) {
  HeaderMap map;
  if (!headers) return map;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) map.emplace(name, value);
  return map;
}

// Per-resource state kept from resource-load-started until the resource's finished signal: the
// request's URL and headers as captured at start, and whether the failed signal was seen.
struct ResourceWatch {
  std::weak_ptr<BrowserWebKit> browser;
  std::string url;
  HeaderMap request_headers;
  bool failed = false;
};

// A message waiting to be sent from the GTK main context; |parameters| carries a reference that
// the invoked callback drops.
struct PendingSend {
  std::weak_ptr<BrowserWebKit> browser;
  std::string name;
  GVariant* parameters;
};

}  // namespace

// While the browser is open, the main frame reads the view's live URI; sub-frames, and the main
// frame once the browser is closed or gone, return the URL last recorded from a frame-created
// message.
std::string FrameWebKit::GetURL() const {
  auto browser = browser_.lock();
  if (is_main_ && browser && !browser->closed()) {
    const gchar* uri = webkit_web_view_get_uri(browser->view());
    return uri ? uri : "";
  }
  return url_;
}

bool FrameWebKit::IsValid() const {
  auto browser = browser_.lock();
  return valid_ && browser && !browser->closed();
}

// Main-frame loads go through the view's TopNavigationGuard as owner. A sub-frame is navigated by
// a script run in that frame, with the URL turned into a script string literal.
void FrameWebKit::LoadURL(const std::string& url) {
  auto browser = browser_.lock();
  if (!browser || browser->closed() || !valid_) return;
  if (is_main_) {
    TopNavigationGuard::For(browser->view())->LoadAsOwner(browser->view(), url);
    return;
  }
  browser->RunScript(id_, "window.location.href = " + ScriptStringLiteral(url) + ";", "", 0);
}

// An empty |script_url| names the frame's current URL as the script's source.
void FrameWebKit::ExecuteJavaScript(const std::string& code, const std::string& script_url,
                                    int start_line) {
  auto browser = browser_.lock();
  if (!browser || browser->closed() || !valid_) return;
  browser->RunScript(id_, code, script_url.empty() ? GetURL() : script_url, start_line);
}

// Takes its own reference on the view, dropped in OnDestroy or else in the destructor. The view's
// page id becomes the browser's id, the key OnDestroy removes from the engine state's browser
// list.
BrowserWebKit::BrowserWebKit(WebKitWebView* view, std::shared_ptr<Client> client)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      client_(std::move(client)),
      id_(static_cast<int>(webkit_web_view_get_page_id(view))) {}

BrowserWebKit::~BrowserWebKit() {
  if (view_) g_object_unref(view_);
}

// weak_from_this here and shared_from_this in every handler need the browser to be held by a
// shared_ptr already. The main frame starts with identifier 0 until the extension reports its real
// one.
void BrowserWebKit::Attach() {
  main_frame_ = std::make_shared<FrameWebKit>(weak_from_this(), 0, true);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(OnTlsError), this);
  g_signal_connect(view_, "notify::uri", G_CALLBACK(OnUriChanged), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(OnTitleChanged), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(view_, "close", G_CALLBACK(OnClose), this);
  g_signal_connect(view_, "destroy", G_CALLBACK(OnDestroy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(OnUserMessage), this);
  g_signal_connect(view_, "resource-load-started", G_CALLBACK(OnResourceLoadStarted), this);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(view_, "key-release-event", G_CALLBACK(OnKey), this);
  g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(OnEnterFullscreen), this);
  g_signal_connect(view_, "leave-fullscreen", G_CALLBACK(OnLeaveFullscreen), this);
  g_signal_connect(view_, "notify::is-loading", G_CALLBACK(OnLoadingChanged), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
  // Before WebKit's own handler: a press in a draggable region is ours.
  g_signal_connect(view_, "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this);
}

// Returning TRUE marks the dialog handled, so WebKit shows nothing. Only before-unload
// confirmations during a requested close are answered this way, as confirmed, so the page leaves;
// every other dialog goes on to WebKit's default handling.
gboolean BrowserWebKit::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer p) {
  // A close the owner asked for is not held up by a "leave this page?"
  // box (it would wait for a user inside the owner's close wait).
  if (!Self(p)->closing_ ||
      webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    return FALSE;
  }
  webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  return TRUE;
}

// TRUE suppresses WebKit's own menu; with no client, or when the client declines, the menu is
// shown.
gboolean BrowserWebKit::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                      WebKitHitTestResult*, gpointer p) {
  BrowserWebKit* self = Self(p);
  return self->client_ && self->client_->OnBeforeContextMenu(self->shared_from_this());
}

// Only a primary-button single press counts (double and triple clicks arrive with other event
// types), and only where the drag hit test says the point is draggable. The toplevel window is
// then moved by the window manager, and TRUE keeps WebKit from seeing the press.
gboolean BrowserWebKit::OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer p) {
  BrowserWebKit* self = Self(p);
  if (!self->drag_hit_ || event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
  if (!self->drag_hit_(static_cast<int>(event->x), static_cast<int>(event->y))) return FALSE;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (!GTK_IS_WINDOW(top)) return FALSE;
  gtk_window_begin_move_drag(GTK_WINDOW(top), static_cast<gint>(event->button),
                             static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                             event->time);
  return TRUE;
}

// The hit test gets the press's x and y as GTK reports them on the view; OnDestroy clears it.
void BrowserWebKit::SetDragHitTest(std::function<bool(int x, int y)> hit) {
  drag_hit_ = std::move(hit);
}

// True once the inspector has its own web view, that is, after the developer tools have been
// shown.
bool BrowserWebKit::HasDevTools() const {
  return view_ && webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(view_)) != nullptr;
}

// Keys with no Windows key code (code 0) are left to WebKit unreported, as is every key when there
// is no client.
gboolean BrowserWebKit::OnKey(GtkWidget*, GdkEventKey* event, gpointer p) {
  BrowserWebKit* self = Self(p);
  const int code = kit::WindowsKeyCode(event->keyval);
  if (!self->client_ || code == 0) return FALSE;
  // A key the page did not take comes back once more from WebKit (a copy
  // of the same event, re-sent to the widget, maybe after later keys): the
  // client heard it already.
  const KeyStamp stamp{event->type, event->keyval, event->hardware_keycode, event->time,
                       event->state};
  const auto now = std::chrono::steady_clock::now();
  auto& seen = self->recent_keys_;
  while (!seen.empty() && now - seen.front().second > std::chrono::seconds(1)) seen.pop_front();
  for (const auto& [old, when] : seen) {
    // A match means this is WebKit's re-sent copy: FALSE lets it through without telling the
    // client again.
    if (old == stamp) return FALSE;
  }
  seen.emplace_back(stamp, now);
  if (seen.size() > 32) seen.pop_front();
  KeyEvent key;
  // Presses become RAWKEYDOWN, never a character event; Alt is read from GDK's MOD1 mask.
  key.type = event->type == GDK_KEY_RELEASE ? KeyEvent::KEYUP : KeyEvent::RAWKEYDOWN;
  key.windows_key_code = code;
  key.shift = (event->state & GDK_SHIFT_MASK) != 0;
  key.control = (event->state & GDK_CONTROL_MASK) != 0;
  key.alt = (event->state & GDK_MOD1_MASK) != 0;
  // TRUE from the client stops WebKit from handling the key.
  return self->client_->OnKeyEvent(self->shared_from_this(), key);
}

gboolean BrowserWebKit::OnEnterFullscreen(WebKitWebView*, gpointer p) {
  BrowserWebKit* self = Self(p);
  // The owner sizes the view to the screen now. Leaving, the window gets
  // its size back but the owner may not hear of it (or hear it before the
  // window's last move): the view's request would keep the page laid out
  // at the screen's width, cut off at the window's edge.
  GtkWidget* top = self->view_ ? gtk_widget_get_toplevel(GTK_WIDGET(self->view_)) : nullptr;
  // Connected once per browser, on the first fullscreen entry, with the view as data;
  // g_signal_connect_object ties the handler to the view's lifetime.
  if (!self->follows_toplevel_ && top && GTK_IS_WINDOW(top)) {
    g_signal_connect_object(top, "configure-event", G_CALLBACK(OnToplevelConfigure),
                            self->view_, static_cast<GConnectFlags>(0));
    self->follows_toplevel_ = true;
  }
  if (self->client_) self->client_->OnFullscreenModeChange(self->shared_from_this(), true);
  // FALSE lets WebKit go on into fullscreen.
  return FALSE;
}

// On every configure, the view's size request is shrunk to fit the toplevel's new size; a request
// already inside it, or an unset one (-1 is never larger), stays. A 1920x1080 request against a
// 1280x720 window becomes 1280x720.
gboolean BrowserWebKit::OnToplevelConfigure(GtkWidget*, GdkEventConfigure* event, gpointer view) {
  int width = -1, height = -1;
  gtk_widget_get_size_request(GTK_WIDGET(view), &width, &height);
  if (width > event->width || height > event->height) {
    gtk_widget_set_size_request(GTK_WIDGET(view), std::min(width, event->width),
                                std::min(height, event->height));
  }
  // FALSE keeps the configure event going to the window's other handlers.
  return FALSE;
}

gboolean BrowserWebKit::OnLeaveFullscreen(WebKitWebView*, gpointer p) {
  BrowserWebKit* self = Self(p);
  if (self->client_) self->client_->OnFullscreenModeChange(self->shared_from_this(), false);
  return FALSE;
}

// Sent on every change of is-loading, together with the current back and forward state.
void BrowserWebKit::OnLoadingChanged(GObject*, GParamSpec*, gpointer p) {
  BrowserWebKit* self = Self(p);
  if (!self->client_ || !self->view_) return;
  self->client_->OnLoadingStateChange(self->shared_from_this(),
                                      webkit_web_view_is_loading(self->view_),
                                      webkit_web_view_can_go_back(self->view_),
                                      webkit_web_view_can_go_forward(self->view_));
}

void BrowserWebKit::OnResourceLoadStarted(WebKitWebView*, WebKitWebResource* resource,
                                          WebKitURIRequest* request, gpointer p) {
  BrowserWebKit* self = Self(p);
  if (!self->client_) return;
  // The watch captures the request's URL and headers now, because the finished handler reports
  // them later.
  auto* watch = new ResourceWatch{self->weak_from_this(), webkit_uri_request_get_uri(request),
                                  ToHeaderMap(webkit_uri_request_get_http_headers(request))};
  // Both handlers go with the resource; the watch with the last of them.
  g_signal_connect(resource, "failed",
                   G_CALLBACK(+[](WebKitWebResource*, GError*, gpointer data) {
                     // Marks the load failed, so a finished signal that follows reports nothing.
                     static_cast<ResourceWatch*>(data)->failed = true;
                   }),
                   watch);
  g_signal_connect_data(
      resource, "finished",
      G_CALLBACK(+[](WebKitWebResource* r, gpointer data) {
        auto* w = static_cast<ResourceWatch*>(data);
        if (w->failed) return;
        // The weak pointer lets a resource that finishes after the browser is gone or closed be
        // dropped.
        if (auto browser = w->browser.lock(); browser && !browser->closed()) {
          browser->ResourceFinished(w->url, w->request_headers, r);
        }
      }),
      watch, [](gpointer data, GClosure*) { delete static_cast<ResourceWatch*>(data); },
      static_cast<GConnectFlags>(0));
}

// A resource without a response reports status 0 and no response headers; every resource is
// reported against the main frame.
void BrowserWebKit::ResourceFinished(const std::string& url, const HeaderMap& request_headers,
                                     WebKitWebResource* resource) {
  if (!client_) return;
  WebKitURIResponse* response = webkit_web_resource_get_response(resource);
  const HeaderMap response_headers =
      ToHeaderMap(response ? webkit_uri_response_get_http_headers(response) : nullptr);
  const int status = response ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
  client_->OnResourceLoadComplete(shared_from_this(), main_frame_, url, request_headers,
                                  response_headers, status);
}

FramePtr BrowserWebKit::GetMainFrame() { return main_frame_; }

// Identifier 0 never matches the main frame, which holds 0 until the extension reports its id;
// other ids are looked up among the sub-frames, and an unknown id gives null.
FramePtr BrowserWebKit::GetFrame(int32_t identifier) {
  if (main_frame_ && main_frame_->GetIdentifier() == identifier && identifier != 0) {
    return main_frame_;
  }
  auto it = frames_.find(identifier);
  return it == frames_.end() ? nullptr : it->second;
}

// The main frame is left out until its id has been reported.
std::vector<int32_t> BrowserWebKit::GetFrameIdentifiers() {
  std::vector<int32_t> ids;
  if (main_frame_ && main_frame_->GetIdentifier() != 0) ids.push_back(main_frame_->GetIdentifier());
  for (const auto& [id, frame] : frames_) ids.push_back(id);
  return ids;
}

bool BrowserWebKit::CanGoBack() { return view_ && webkit_web_view_can_go_back(view_); }
void BrowserWebKit::GoBack() { if (view_) webkit_web_view_go_back(view_); }
void BrowserWebKit::Reload() { if (view_) webkit_web_view_reload(view_); }

// Only messages for the renderer whose names are not internal are sent; internal names stay
// reserved for the engine's own traffic. The encoded list is ref-sunk so this code holds one
// strong reference on either path. From another thread, true means only that the message was
// queued: a browser closed before the main loop runs it sends nothing.
bool BrowserWebKit::SendProcessMessage(ProcessId target, ProcessMessagePtr message) {
  if (target != PID_RENDERER || !message || IsInternalMessageName(message->GetName())) {
    return false;
  }
  GVariant* parameters = g_variant_ref_sink(EncodeList(message->args()));
  // On the UI thread a closed browser (no view) refuses the message with false.
  if (OnEngineUiThread()) {
    if (!view_) {
      g_variant_unref(parameters);
      return false;
    }
    SendOnThisThread(message->GetName(), parameters);
    g_variant_unref(parameters);
    return true;
  }
  // Other threads hand the message to the GTK main thread.
  auto* pending = new PendingSend{weak_from_this(), message->GetName(), parameters};
  // With the default context, g_main_context_invoke runs the callback at once if this thread owns
  // the context, otherwise queues it for the main loop; the callback owns |pending| and its
  // variant reference.
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<PendingSend*>(data);
        if (auto browser = p->browser.lock(); browser && !browser->closed()) {
          browser->SendOnThisThread(p->name, p->parameters);
        }
        g_variant_unref(p->parameters);
        delete p;
        return G_SOURCE_REMOVE;
      },
      pending);
  return true;
}

// No reply is asked for: the message goes out fire-and-forget. Callers check that the browser is
// still open before calling.
void BrowserWebKit::SendOnThisThread(const std::string& name, GVariant* parameters) {
  webkit_web_view_send_message_to_page(view_, webkit_user_message_new(name.c_str(), parameters),
                                       nullptr, nullptr, nullptr);
}

// Asks the extension to run |code| in frame |frame_id| as an (issi) tuple of frame id, code,
// script URL and start line.
void BrowserWebKit::RunScript(int32_t frame_id, const std::string& code,
                              const std::string& script_url, int start_line) {
  if (!view_) return;
  GVariant* p = g_variant_new("(issi)", frame_id, code.c_str(), script_url.c_str(), start_line);
  webkit_web_view_send_message_to_page(view_, webkit_user_message_new(kRunScriptMessage, p),
                                       nullptr, nullptr, nullptr);
}

// closing_ is set on both paths; it changes how before-unload dialogs and a web-process exit are
// handled until the view is gone. The non-forced path reaches CloseNow through OnClose.
void BrowserWebKit::CloseBrowser(bool force_close) {
  if (!view_) return;
  closing_ = true;
  if (force_close) {
    CloseNow();
  } else {
    // Runs the page's unload handlers first; "close" follows.
    webkit_web_view_try_close(view_);
  }
}

// |self| keeps the browser alive through the client's DoClose. If DoClose returns true the owner
// destroys the view itself; otherwise the widget is destroyed here, which runs OnDestroy and the
// final cleanup.
void BrowserWebKit::CloseNow() {
  if (!view_) return;
  auto self = shared_from_this();
  bool owner_destroys = client_ && client_->DoClose(self);
  // The inspector's window goes with the browser (asked before the view's
  // disposal, when the view can still answer).
  if (view_ && HasDevTools()) webkit_web_inspector_close(webkit_web_view_get_inspector(view_));
  // view_ is checked again because OnDestroy clears it if the view was destroyed meanwhile.
  if (!owner_destroys && view_) gtk_widget_destroy(GTK_WIDGET(view_));
}

void BrowserWebKit::SetFocus(bool focus) {
  if (view_ && focus) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// The position is applied only when the parent is a GtkFixed; the size is always set, as a size
// request.
void BrowserWebKit::SetBounds(int x, int y, int width, int height) {
  if (!view_) return;
  GtkWidget* widget = GTK_WIDGET(view_);
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (parent && GTK_IS_FIXED(parent)) gtk_fixed_move(GTK_FIXED(parent), widget, x, y);
  gtk_widget_set_size_request(widget, width, height);
}

// Nothing happens unless developer extras are enabled in the view's settings.
void BrowserWebKit::ShowDevTools() {
  if (!view_) return;
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  if (!webkit_settings_get_enable_developer_extras(settings)) return;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  // The attach handler is connected once per inspector, marked by object data. It returns FALSE so
  // WebKit attaches, then detaches from an idle callback that holds a reference on the inspector
  // until it runs.
  if (!g_object_get_data(G_OBJECT(inspector), "jrn-detach")) {
    // WebKit attaches the inspector inside the view when it fits (after it
    // has loaded): it goes to a top-level window of its own instead.
    g_object_set_data(G_OBJECT(inspector), "jrn-detach", GINT_TO_POINTER(1));
    g_signal_connect(inspector, "attach", G_CALLBACK(+[](WebKitWebInspector* i, gpointer) -> gboolean {
                       g_idle_add_full(G_PRIORITY_DEFAULT,
                                       [](gpointer data) -> gboolean {
                                         auto* in = static_cast<WebKitWebInspector*>(data);
                                         if (webkit_web_inspector_is_attached(in)) webkit_web_inspector_detach(in);
                                         return G_SOURCE_REMOVE;
                                       },
                                       g_object_ref(i), g_object_unref);
                       return FALSE;
                     }),
                     nullptr);
  }
  webkit_web_inspector_show(inspector);
  // Also detaches an inspector that was already attached before this call.
  if (webkit_web_inspector_is_attached(inspector)) webkit_web_inspector_detach(inspector);
}

void BrowserWebKit::CloseDevTools() {
  if (view_) webkit_web_inspector_close(webkit_web_view_get_inspector(view_));
}

// Only the started and finished events reach the client; the status is the main resource's HTTP
// status, or 0 when it has no response.
void BrowserWebKit::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer p) {
  BrowserWebKit* self = Self(p);
  if (!self->client_) return;
  auto browser = self->shared_from_this();
  if (event == WEBKIT_LOAD_STARTED) {
    self->client_->OnLoadStart(browser, self->main_frame_);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    int status = 0;
    if (WebKitWebResource* resource = webkit_web_view_get_main_resource(view)) {
      if (WebKitURIResponse* response = webkit_web_resource_get_response(resource)) {
        status = static_cast<int>(webkit_uri_response_get_status_code(response));
      }
    }
    self->client_->OnLoadEnd(browser, self->main_frame_, status);
  }
}

// The guard hears of the failure first, even without a client; FALSE lets WebKit's default
// handling of the failed load go on.
gboolean BrowserWebKit::OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* uri,
                                     GError* error, gpointer p) {
  TopNavigationGuard::For(view)->LoadFailed(uri ? uri : "");
  BrowserWebKit* self = Self(p);
  if (self->client_) {
    self->client_->OnLoadError(self->shared_from_this(), self->main_frame_, MapLoadError(error),
                               error ? error->message : "", uri ? uri : "");
  }
  return FALSE;
}

// TRUE after a retry stops WebKit from reporting this failure; otherwise the guard and the client
// are told and the load fails.
gboolean BrowserWebKit::OnTlsError(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                                   GTlsCertificateFlags errors, gpointer p) {
  // A deployment's own CA: checked, allowed for the host, loaded again.
  if (RetryWithExtraTrust(view, uri, certificate, errors)) return TRUE;
  TopNavigationGuard::For(view)->LoadFailed(uri ? uri : "");
  BrowserWebKit* self = Self(p);
  ENGINE_LOG(ERROR) << "certificate error, request refused: " << (uri ? uri : "");
  if (self->client_) self->client_->OnCertificateError(self->shared_from_this(), uri ? uri : "");
  return FALSE;  // WebKit goes on to "load-failed": the load is not let through
}

void BrowserWebKit::OnUriChanged(GObject*, GParamSpec*, gpointer p) {
  BrowserWebKit* self = Self(p);
  if (!self->client_ || !self->view_) return;
  const gchar* uri = webkit_web_view_get_uri(self->view_);
  self->client_->OnAddressChange(self->shared_from_this(), self->main_frame_, uri ? uri : "");
}

void BrowserWebKit::OnTitleChanged(GObject*, GParamSpec*, gpointer p) {
  BrowserWebKit* self = Self(p);
  if (!self->client_ || !self->view_) return;
  const gchar* title = webkit_web_view_get_title(self->view_);
  self->client_->OnTitleChange(self->shared_from_this(), title ? title : "");
}

// Response decisions go only to the guard, which may ignore them. Navigation decisions tell the
// guard, then ask the client. New-window decisions are always ignored, and other types keep
// WebKit's default. TRUE means the decision was taken here.
gboolean BrowserWebKit::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer p) {
  BrowserWebKit* self = Self(p);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    if (self->view_ && !TopNavigationGuard::For(self->view_)->AllowsResponse(
                           WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  // Only navigations inside the view reach the guard; a new-window action never loads here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->view_) {
    TopNavigationGuard::For(self->view_)->OnNavigationAction(action);
  }
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const gchar* uri = request ? webkit_uri_request_get_uri(request) : "";
  const bool user_gesture = webkit_navigation_action_is_user_gesture(action);
  auto browser = self->shared_from_this();
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Never a new browser: the owner may load the target itself.
    webkit_policy_decision_ignore(decision);
    if (self->client_)
      self->client_->OnBeforePopup(browser, self->main_frame_, uri ? uri : "", user_gesture);
    return TRUE;
  }
  // A true answer from OnBeforeBrowse cancels the navigation.
  if (self->client_ &&
      self->client_->OnBeforeBrowse(browser, self->main_frame_, uri ? uri : "",
                                    webkit_navigation_action_is_redirect(action), user_gesture)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* BrowserWebKit::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer p) {
  // window.open comes here (links with a target come as a new-window
  // decision): the client hears it and no view is ever made.
  BrowserWebKit* self = Self(p);
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const bool user_gesture = action && webkit_navigation_action_is_user_gesture(action);
  if (self->client_) {
    self->client_->OnBeforePopup(self->shared_from_this(), self->main_frame_, uri ? uri : "",
                                 user_gesture);
  }
  // Null tells WebKit that no new view exists, so the page's window.open gets no window.
  return nullptr;
}

// Reached when the page closes itself or after webkit_web_view_try_close gets past the unload
// handlers; both destroy the view through CloseNow.
void BrowserWebKit::OnClose(WebKitWebView*, gpointer p) { Self(p)->CloseNow(); }

// Runs as the widget is destroyed. |keep| holds the browser alive to the end, whatever the final
// erase from the engine state releases. Handlers are disconnected first, so no later signal
// reaches a browser being torn down, and frames are invalidated so any FramePtr still held reports
// invalid.
void BrowserWebKit::OnDestroy(GtkWidget*, gpointer p) {
  BrowserWebKit* self = Self(p);
  auto keep = self->shared_from_this();
  // Dropping the hit test releases whatever it captured.
  self->drag_hit_ = nullptr;
  g_signal_handlers_disconnect_by_data(self->view_, self);
  if (self->client_) self->client_->OnBeforeClose(keep);
  for (auto& [id, frame] : self->frames_) frame->Invalidate();
  self->frames_.clear();
  self->main_frame_->Invalidate();
  g_object_unref(self->view_);
  self->view_ = nullptr;
  if (EngineStateWebKit* state = GetEngineState()) state->browsers.erase(self->id_);
}

// Sub-frames go with the process; the main frame object stays for the reload the client may start.
void BrowserWebKit::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                           gpointer p) {
  BrowserWebKit* self = Self(p);
  auto keep = self->shared_from_this();
  for (auto& [id, frame] : self->frames_) frame->Invalidate();
  self->frames_.clear();
  if (self->closing_) {
    // The close asked for waits on the page's answer, which will never
    // come; telling the client would reload into the closing view, which
    // then loads instead of closing. WebKit is still tidying up after the
    // process inside this signal: the view goes once it returns.
    ENGINE_LOG(INFO) << "web process gone while the browser closes: closing now";
    // A heap weak pointer, freed by the destroy notify, lets the idle callback skip a browser that
    // is already gone.
    auto* weak = new std::weak_ptr<BrowserWebKit>(keep);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          if (auto browser = static_cast<std::weak_ptr<BrowserWebKit>*>(data)->lock()) {
            browser->CloseNow();
          }
          return G_SOURCE_REMOVE;
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<BrowserWebKit>*>(data); });
    return;
  }
  if (self->client_) self->client_->OnRenderProcessTerminated(keep);
}

// Every message is claimed (TRUE) and none is answered. Internal names go to
// HandleInternalMessage; other messages reach the client only when the parameters decode along
// with a sender frame.
gboolean BrowserWebKit::OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer p) {
  BrowserWebKit* self = Self(p);
  const gchar* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!name) return TRUE;
  if (IsInternalMessageName(name)) {
    self->HandleInternalMessage(name, parameters);
    return TRUE;
  }
  if (!self->client_) return TRUE;
  auto msg = ProcessMessage::Create(name);
  MessageSender sender;
  // Our extension always says which frame sent a message; anything else
  // did not come from it.
  if (!DecodeFramedMessage(parameters, &sender, msg->GetArgumentList())) return TRUE;
  msg->set_sender(std::move(sender));
  self->client_->OnProcessMessageReceived(self->shared_from_this(), PID_RENDERER, msg);
  return TRUE;
}

// Each internal message is acted on only when its parameters have exactly the expected GVariant
// type; anything else is ignored. A frame-created message for the main frame updates its id and
// URL; for a sub-frame it creates the frame the first time and updates its URL on repeats.
void BrowserWebKit::HandleInternalMessage(const std::string& name, GVariant* parameters) {
  if (name == kFrameCreatedMessage && parameters &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(isb)"))) {
    gint32 id = 0;
    const gchar* url = nullptr;
    gboolean is_main = FALSE;
    // &s borrows the string from |parameters| rather than copying it.
    g_variant_get(parameters, "(i&sb)", &id, &url, &is_main);
    if (is_main) {
      main_frame_->set_identifier(id);
      main_frame_->set_url(url);
      return;
    }
    auto& frame = frames_[id];
    if (!frame) frame = std::make_shared<FrameWebKit>(weak_from_this(), id, false);
    frame->set_url(url);
  } else if (name == kDragRegionsMessage && parameters &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(a(iiiib))"))) {
    std::vector<DraggableRegion> regions;
    GVariantIter* iter = nullptr;
    g_variant_get(parameters, "(a(iiiib))", &iter);
    gint32 x, y, w, h;
    gboolean draggable;
    // A page cannot make the browser process hold an unbounded list.
    while (regions.size() < 4096 && g_variant_iter_next(iter, "(iiiib)", &x, &y, &w, &h, &draggable)) {
      // Regions with a zero or negative width or height are skipped.
      if (w > 0 && h > 0) regions.push_back({x, y, w, h, draggable != FALSE});
    }
    g_variant_iter_free(iter);
    // The client gets the list even when it is empty.
    if (client_) client_->OnDraggableRegionsChanged(shared_from_this(), regions);
  } else if (name == kFrameGoneMessage && parameters &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(i)"))) {
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    // An unknown id is ignored; a removed frame is invalidated so pointers still held to it report
    // it.
    auto it = frames_.find(id);
    if (it != frames_.end()) {
      it->second->Invalidate();
      frames_.erase(it);
    }
  }
}

}  // namespace jrn::engine
