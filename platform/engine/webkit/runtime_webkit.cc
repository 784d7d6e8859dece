// The browser process on WebKitGTK: one WebKitWebContext shared by every
// browser, its web processes loading the engine's extension from the
// runtime folder.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "platform/engine/engine_log.h"
#include "platform/engine/runtime.h"
#include "platform/engine/user_agent.h"
#include "platform/engine/webkit/browser_webkit.h"
#include "platform/engine/webkit/codec/internal_messages.h"
#include "platform/engine/webkit/engine_state_webkit.h"
#include "platform/engine/webkit/session_cookies_webkit.h"
#include "platform/engine/webkit/website_data_move.h"
#include "platform/engine/webkit/top_navigation_webkit.h"
#include "platform/engine/webkit/warm_view_webkit.h"
#include "platform/kit/native_host_gtk.h"
#include "platform/os/module_path.h"
#include "platform/os/private_files.h"

namespace jrn::engine {

namespace {

// Set by Initialize and cleared at the start of Shutdown; the callbacks that read it treat null as
// no engine.
EngineStateWebKit* g_state = nullptr;

// Cookies, local storage and the cache are the user's alone, also where an
// earlier version left them open. The cookie file is made 0600 before
// SQLite opens it: SQLite creates it with the umask's mode and gives its
// journals the database's.
void PrepareDataFolders(const std::vector<std::string>& folders) {
  // Each existing tree is tightened first, then any missing folders are made private; front() is
  // the data folder, where the cookie database lives.
  for (const std::string& folder : folders) {
    platform::TightenPrivateTree(folder);
    platform::MakePrivateDirectories(folder);
  }
  const int cookies = platform::OpenPrivateFile(folders.front() + "/cookies.sqlite",
                                                O_WRONLY | O_CREAT);
  // The descriptor only serves to create the file with its mode; if the open fails, it is ignored.
  if (cookies >= 0) close(cookies);
}

// Upper bound on how long the first page loads wait for the session-cookie restore before the gate
// opens anyway.
constexpr guint kCookieRestoreBoundMs = 3000;

// Called by the restore callback and by the timeout, whichever fires first; the later call finds
// the gate open and returns. Moving the queue out empties it before any load runs, and the queued
// loads run in the order they were queued.
void OpenCookieGate() {
  EngineStateWebKit* state = GetEngineState();
  if (!state || state->cookie_gate_open) return;
  state->cookie_gate_open = true;
  auto waiting = std::move(state->after_cookies_restored);
  for (auto& load : waiting) load();
}

// Carried from CreateBrowser to its idle callback. The browser is weak, so one closed in between
// is skipped, while the client is kept alive until the callback runs.
struct PendingStart {
  std::weak_ptr<BrowserWebKit> browser;
  std::shared_ptr<Client> client;
  std::string url;
};

// Splits on any character of separators, trims spaces from each piece and drops empty pieces;
// appending separators[0] flushes the last piece. For " en-US , fr;;de" with ";," the result is
// "en-US", "fr", "de". Only spaces are trimmed, not tabs.
std::vector<std::string> Split(const std::string& text, const std::string& separators) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text + separators[0]) {
    if (separators.find(c) != std::string::npos) {
      size_t b = part.find_first_not_of(' ');
      size_t e = part.find_last_not_of(' ');
      if (b != std::string::npos) parts.push_back(part.substr(b, e - b + 1));
      part.clear();
    } else {
      part += c;
    }
  }
  return parts;
}

// An empty path is false without calling stat.
bool PathExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

// Absolute and empty paths pass through unchanged; "engine.log" becomes the executable's folder
// plus "/engine.log".
std::string AbsoluteBesideExecutable(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  return platform::ExecutableDir() + "/" + path;
}

void ApplyProxy(const CommandLine& command_line) {
  if (command_line.HasSwitch("proxy-server")) {
    std::string server = command_line.GetSwitchValue("proxy-server");
    if (server.find("://") == std::string::npos) server = "http://" + server;
    std::vector<std::string> bypass = Split(command_line.GetSwitchValue("proxy-bypass-list"), ";,");
    // These are pointers into bypass, which outlives the call below; the list WebKit reads ends
    // with a null.
    std::vector<const gchar*> ignore;
    for (const auto& host : bypass) ignore.push_back(host.c_str());
    ignore.push_back(nullptr);
    WebKitNetworkProxySettings* proxy =
        webkit_network_proxy_settings_new(server.c_str(), ignore.data());
    webkit_website_data_manager_set_network_proxy_settings(
        g_state->data_manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  } else if (command_line.HasSwitch("no-proxy-server")) {
    webkit_website_data_manager_set_network_proxy_settings(
        g_state->data_manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
  }
}

// Writes log lines sent by the web processes, each carrying one string parameter, to the engine
// log; the string is borrowed from the message, not copied. Every message is reported as handled,
// whatever its name.
gboolean OnContextMessage(WebKitWebContext*, WebKitUserMessage* message, gpointer) {
  const gchar* name = webkit_user_message_get_name(message);
  GVariant* p = webkit_user_message_get_parameters(message);
  if (name && std::string(name) == kLogLineMessage && p &&
      g_variant_is_of_type(p, G_VARIANT_TYPE("(s)"))) {
    const gchar* line = nullptr;
    g_variant_get(p, "(&s)", &line);
    WriteEngineLogLine(line);
  }
  return TRUE;
}

// One download's answer: a destination, maybe through a save dialog.
class DownloadCallbackWebKit : public DownloadCallback {
 public:
  // Holds its own reference, so the download stays valid for as long as the client keeps the
  // callback.
  explicit DownloadCallbackWebKit(WebKitDownload* download)
      : download_(WEBKIT_DOWNLOAD(g_object_ref(download))) {}
  // A callback dropped without Continue or Cancel cancels its download, so a download waiting for
  // its destination does not stay waiting.
  ~DownloadCallbackWebKit() override {
    if (!answered_) webkit_download_cancel(download_);
    g_object_unref(download_);
  }
  // Only the first of Continue or Cancel takes effect. Without a dialog, the path goes straight to
  // SetDestination, where an empty path picks the default.
  void Continue(const std::string& path, bool show_dialog) override {
    if (answered_) return;
    answered_ = true;
    if (!show_dialog) {
      SetDestination(download_, path);
      return;
    }
    // Not modal and not waited for: the main loop keeps turning.
    WebKitWebView* view = webkit_download_get_web_view(download_);
    GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        "Save", GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
        "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // For "/tmp/a/report.pdf" the dialog opens in "/tmp/a" with the name "report.pdf". For
    // "/report.pdf" the folder part is empty, so only the name is set. A path without a slash is
    // taken as the name alone.
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      const std::string folder = path.substr(0, slash);
      if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
      gtk_file_chooser_set_current_name(chooser, path.substr(slash + 1).c_str());
    } else if (!path.empty()) {
      gtk_file_chooser_set_current_name(chooser, path.c_str());
    }
    // The handler holds its own reference to the download, released by the destroy notify when the
    // dialog and its handler go. This reference is needed because the callback object may be gone
    // by the time the user answers.
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
          auto* download = static_cast<WebKitDownload*>(data);
          if (response == GTK_RESPONSE_ACCEPT) {
            gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
            SetDestination(download, file ? file : "");
            g_free(file);
          } else {
            // Any response other than Save, including closing the dialog, cancels the download.
            webkit_download_cancel(download);
          }
          gtk_widget_destroy(GTK_WIDGET(d));
        }),
        g_object_ref(download_), [](gpointer data, GClosure*) { g_object_unref(data); },
        static_cast<GConnectFlags>(0));
    gtk_widget_show(dialog);
  }
  void Cancel() override {
    if (answered_) return;
    answered_ = true;
    webkit_download_cancel(download_);
  }

 private:
  // For an empty path the destination is the user's Downloads folder (home if that is unset) plus
  // the server's suggested name, or "download". Otherwise missing parent folders are made with
  // mode 0700; slash > 0 skips a path whose only slash is the leading one.
  static void SetDestination(WebKitDownload* download, const std::string& path) {
    if (path.empty()) {
      const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
      const gchar* name = webkit_download_get_response(download)
                              ? webkit_uri_response_get_suggested_filename(
                                    webkit_download_get_response(download))
                              : nullptr;
      gchar* full = g_build_filename(dir ? dir : g_get_home_dir(), name ? name : "download",
                                     nullptr);
      webkit_download_set_destination(download, full);
      g_free(full);
      return;
    }
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      g_mkdir_with_parents(path.substr(0, slash).c_str(), 0700);
    }
    webkit_download_set_destination(download, path.c_str());
  }

  WebKitDownload* download_;
  bool answered_ = false;
};

// Browsers are keyed by WebKit page id. A download from a closed or unknown view, or one that ends
// after Shutdown cleared g_state, has no browser.
std::shared_ptr<BrowserWebKit> BrowserOfDownload(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!view || !g_state) return nullptr;
  auto it = g_state->browsers.find(static_cast<int>(webkit_web_view_get_page_id(view)));
  return it == g_state->browsers.end() || it->second->closed() ? nullptr : it->second;
}

void OnDownloadEnded(WebKitDownload* download, bool complete, bool canceled) {
  auto browser = BrowserOfDownload(download);
  if (!browser || !browser->client()) return;
  const gchar* destination = webkit_download_get_destination(download);
  std::string path = destination ? destination : "";
  if (path.rfind("file://", 0) == 0) {
    gchar* file = g_filename_from_uri(path.c_str(), nullptr, nullptr);
    path = file ? file : "";
    g_free(file);
  }
  browser->client()->OnDownloadUpdated(browser, path, complete, canceled);
}

// Every download gets three handlers, and each one looks up the browser when its signal fires
// rather than holding it.
void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer) -> gboolean {
                     // With nobody to ask, the download is cancelled; returning TRUE tells WebKit
                     // that the destination is being handled.
                     auto browser = BrowserOfDownload(d);
                     if (!browser || !browser->client()) {
                       webkit_download_cancel(d);
                       return TRUE;
                     }
                     // Answered later (2.40 and up): the download waits.
                     browser->client()->OnBeforeDownload(
                         browser, suggested ? suggested : "",
                         std::make_shared<DownloadCallbackWebKit>(d));
                     return TRUE;
                   }),
                   nullptr);
  // The marker set by "failed" keeps a failed download from also being reported as complete here.
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer) {
                     if (!g_object_get_data(G_OBJECT(d), "jrn-failed")) OnDownloadEnded(d, true, false);
                   }),
                   nullptr);
  g_signal_connect(download, "failed",
                   G_CALLBACK(+[](WebKitDownload* d, GError* error, gpointer) {
                     // A failure cancelled by the user is reported as canceled; every other error
                     // is reported as neither complete nor canceled.
                     g_object_set_data(G_OBJECT(d), "jrn-failed", GINT_TO_POINTER(1));
                     OnDownloadEnded(d, false,
                                     g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                                                     WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER));
                   }),
                   nullptr);
}

// What the web processes get: the renderer's command line.
GVariant* ExtensionUserData(const Settings& settings) {
  GVariantBuilder argv;
  g_variant_builder_init(&argv, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&argv, "s", "WebKitWebProcess");
  g_variant_builder_add(&argv, "s",
                        (std::string("--") + kProcessTypeSwitch + "=" + kRendererProcessType).c_str());
  for (const auto& s : settings.renderer_switches) g_variant_builder_add(&argv, "s", s.c_str());
  if (!settings.user_agent.empty()) {
    g_variant_builder_add(
        &argv, "s",
        (std::string("--") + kPageUserAgentSwitch + "=" + settings.user_agent).c_str());
  }
  return g_variant_new("(asi)", &argv, static_cast<gint32>(EngineLogSeverity()));
}

}  // namespace

EngineStateWebKit::~EngineStateWebKit() = default;

EngineStateWebKit* GetEngineState() { return g_state; }

// Without engine state, any thread counts as the UI thread.
bool OnEngineUiThread() { return !g_state || g_state->ui_thread == std::this_thread::get_id(); }

// Returns 0 when the type switch is present, so such a process stops; returns -1 otherwise.
int ExecuteProcess(const MainArgs& args, AppPtr app) {
  // WebKit runs its sub-processes from its own programs; an executable of
  // ours started with a "type" has nothing to run.
  CommandLine command_line = CommandLine::FromArgv(args.argc, args.argv);
  return command_line.HasSwitch(kProcessTypeSwitch) ? 0 : -1;
}

// A second call, or a failed GTK start, returns false and leaves any existing state unchanged. The
// log path is resolved beside the executable before anything else logs.
bool Initialize(const MainArgs& args, const Settings& settings, AppPtr app) {
  if (g_state) return false;
  if (!gtk_init_check(nullptr, nullptr)) return false;
  InitEngineLog(AbsoluteBesideExecutable(settings.log_file), settings.log_severity);

  auto* state = new EngineStateWebKit();
  g_state = state;
  state->ui_thread = std::this_thread::get_id();
  state->settings = settings;
  state->app = app;
  // With command-line arguments disabled, only the program name is kept, so switches such as
  // proxy-server are ignored; the app can still add its own switches in
  // OnBeforeCommandLineProcessing.
  state->command_line = settings.command_line_args_disabled
                            ? CommandLine(std::vector<std::string>{args.argc > 0 ? args.argv[0] : ""})
                            : CommandLine::FromArgv(args.argc, args.argv);
  if (app) app->OnBeforeCommandLineProcessing("", &state->command_line);

  // Every file and folder WebKit's network process writes (cookies, the
  // HSTS list, local storage, IndexedDB, the cache) is the user's alone:
  // it inherits this mask, and it starts before the mask is put back.
  const mode_t user_mask = umask(077);
  // The data folder falls back to the cache folder. Without a cache folder the data manager is
  // ephemeral and neither folder is used.
  std::string data_dir =
      settings.user_data_path.empty() ? settings.cache_path : settings.user_data_path;
  if (settings.cache_path.empty()) {
    state->data_manager = webkit_website_data_manager_new_ephemeral();
  } else {
    // If the move from the former folder fails, the former folder is used in place of the new one.
    if (!MoveWebsiteData(settings.former_user_data_path, data_dir)) {
      data_dir = settings.former_user_data_path;
    }
    PrepareDataFolders({data_dir, settings.cache_path});
    state->data_manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory",
        settings.cache_path.c_str(), nullptr);
  }
  if (settings.ignore_certificate_errors) {
    ENGINE_LOG(WARNING) << "ignoring certificate errors is not supported; they cancel requests";
  }
  // Certificate errors always fail the request, whatever the setting above.
  webkit_website_data_manager_set_tls_errors_policy(state->data_manager,
                                                    WEBKIT_TLS_ERRORS_POLICY_FAIL);
  ApplyProxy(state->command_line);

  state->context = webkit_web_context_new_with_website_data_manager(state->data_manager);
  WebKitCookieManager* cookies = webkit_web_context_get_cookie_manager(state->context);
  if (!settings.cache_path.empty()) {
    webkit_cookie_manager_set_persistent_storage(cookies, (data_dir + "/cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    if (settings.persist_session_cookies) {
      // The keeper shares the pending-call counter, so Shutdown waits for its calls too. The gate
      // closes here and opens from the restore callback or from the timeout below, whichever comes
      // first.
      state->session_cookies = std::make_unique<SessionCookieKeeper>(
          cookies, data_dir + "/" + kSessionCookieFileName, state->cookie_calls);
      state->cookie_gate_open = false;
      state->session_cookies->Restore(&OpenCookieGate);
      // A network process that never answers must not hold the page.
      g_timeout_add(kCookieRestoreBoundMs, [](gpointer) -> gboolean {
        OpenCookieGate();
        return G_SOURCE_REMOVE;
      }, nullptr);
    }
  }
  // Any call to the store starts the network process, under the mask above.
  ++*state->cookie_calls;
  // The counter goes up before the request and down in its callback. The callback gets its own
  // heap copy of the shared pointer, so the counter outlives the state if Shutdown stops waiting.
  // The policy result itself is discarded.
  webkit_cookie_manager_get_accept_policy(
      cookies, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        webkit_cookie_manager_get_accept_policy_finish(WEBKIT_COOKIE_MANAGER(source), result,
                                                       nullptr);
        std::unique_ptr<std::shared_ptr<int>> calls(static_cast<std::shared_ptr<int>*>(data));
        --**calls;
      },
      new std::shared_ptr<int>(state->cookie_calls));
  // The mask is restored only after the request above, so the network process has already started
  // under 077.
  umask(user_mask);
  // The accept-language list wins, and the locale is used only if the list yields no names;
  // "en-GB, en" gives "en-GB" and "en".
  std::vector<std::string> languages = Split(settings.accept_language_list, ",");
  if (languages.empty() && !settings.locale.empty()) languages.push_back(settings.locale);
  if (!languages.empty()) {
    std::vector<const gchar*> list;
    for (const auto& l : languages) list.push_back(l.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(state->context, list.data());
  }

  const std::string runtime_dir = GetRuntimeDir();
  // When the sandbox is on, it gets read-only access to the runtime folder, which is also where
  // the web processes look for the extension.
  webkit_web_context_set_sandbox_enabled(state->context, !settings.no_sandbox);
  if (!settings.no_sandbox) webkit_web_context_add_path_to_sandbox(state->context, runtime_dir.c_str(), TRUE);
  webkit_web_context_set_web_extensions_directory(state->context, runtime_dir.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(state->context,
                                                                 ExtensionUserData(settings));
  // Handlers are connected once the context is fully set up, and the app hears
  // OnContextInitialized last.
  g_signal_connect(state->context, "user-message-received", G_CALLBACK(OnContextMessage), nullptr);
  g_signal_connect(state->context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);

  if (app) {
    if (BrowserProcessHandler* handler = app->GetBrowserProcessHandler()) {
      handler->OnContextInitialized();
    }
  }
  return true;
}

// The order matters. Session cookies are saved while the browsers still exist, then g_state is
// cleared so callbacks fired during teardown find no engine, then the views are destroyed, and the
// cookie keeper goes before the context.
void Shutdown() {
  if (!g_state) return;
  DropWarmView();
  if (g_state->session_cookies) g_state->session_cookies->SaveAndWait(2000);
  EngineStateWebKit* state = g_state;
  g_state = nullptr;
  for (auto& [id, browser] : state->browsers) {
    if (!browser->closed()) gtk_widget_destroy(GTK_WIDGET(browser->view()));
  }
  state->browsers.clear();
  // Its cookie manager is the context's: it goes first.
  state->session_cookies.reset();
  // Spins the default main context for up to 2000 ms so that pending cookie callbacks can run and
  // lower the counter; when nothing is ready it sleeps 1 ms rather than spinning.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
  while (*state->cookie_calls > 0 && std::chrono::steady_clock::now() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  if (*state->cookie_calls > 0) {
    // Unanswered calls hold the cookie manager: the context is left to the
    // process's end rather than finalized before it.
    ENGINE_LOG(ERROR) << "cookie store unanswered at shut-down";
  } else {
    g_object_unref(state->context);
    g_object_unref(state->data_manager);
  }
  delete state;
}

// Returns false only when there is no engine state. Otherwise the view is made, registered and
// shown at once, while OnAfterCreated and the first load come later from a high-priority idle
// callback.
bool CreateBrowser(const WindowInfo& window_info, std::shared_ptr<Client> client,
                   const std::string& url, const BrowserSettings& browser_settings,
                   std::shared_ptr<RequestContextHandler> request_context_handler) {
  if (!g_state) return false;
  const Settings& settings = g_state->settings;
  WebKitWebView* view = NewBrowserView(g_state->context);
  GtkWidget* widget = GTK_WIDGET(view);
  WebKitSettings* web_settings = webkit_web_view_get_settings(view);
  // WebKit refuses an agent outside the header's grammar (and logs a
  // critical warning); pages still read the exact one (the extension).
  const std::string header_agent = UserAgentHeaderValue(settings.user_agent);
  // An empty header value leaves WebKit's own agent in place.
  if (!header_agent.empty()) webkit_settings_set_user_agent(web_settings, header_agent.c_str());
  webkit_settings_set_enable_developer_extras(web_settings, DevToolsAvailable());
  // A page restored from the back-forward cache would come back without a
  // new script context, and so without the callbacks its old one took
  // along: every history step loads the document again.
  webkit_settings_set_enable_page_cache(web_settings, FALSE);
  // Pages may ask for new windows without a click, as in the design's
  // engine: the client decides, and no window is ever made.
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, TRUE);
  if (g_state->command_line.HasSwitch("disable-gpu-compositing")) {
    webkit_settings_set_hardware_acceleration_policy(web_settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // A browser's nonzero color wins over the global one; zero means unset, and zero in both leaves
  // WebKit's default. For example, 0x80FF0000 gives red 1.0, green 0, blue 0 and alpha 128/255,
  // about 0.5.
  uint32_t argb = browser_settings.background_color ? browser_settings.background_color
                                                    : settings.background_color;
  if (argb) {
    GdkRGBA rgba{((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                 (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0};
    webkit_web_view_set_background_color(view, &rgba);
  }

  // The initial url is recorded as home before the first load.
  TopNavigationGuard::For(view)->SetHome(url);
  auto browser = std::make_shared<BrowserWebKit>(view, client);
  browser->Attach();
  // Registered under its identifier so that later lookups and Shutdown find it.
  g_state->browsers[browser->GetIdentifier()] = browser;

  // A kit handle is a small number, never a widget: look it up first.
  GtkWidget* kit_area = kit::GetNativeContainer(static_cast<kit::HWND>(window_info.parent));
  // A parent that is neither a kit handle nor a GTK container leaves the view unparented. A
  // GtkFixed parent places the view at x and y, and any other container simply adds it.
  if (kit_area || (window_info.parent && GTK_IS_CONTAINER(window_info.parent))) {
    GtkWidget* parent = kit_area ? kit_area : GTK_WIDGET(window_info.parent);
    if (GTK_IS_FIXED(parent)) {
      gtk_fixed_put(GTK_FIXED(parent), widget, window_info.x, window_info.y);
    } else {
      gtk_container_add(GTK_CONTAINER(parent), widget);
    }
  }
  // Unless both dimensions are positive, no size is requested and the parent decides.
  if (window_info.width > 0 && window_info.height > 0) {
    gtk_widget_set_size_request(widget, window_info.width, window_info.height);
  }
  gtk_widget_show(widget);
  // The owner hears of the browser later, as from any engine: never from
  // inside its own CreateBrowser call. Before the window's first frames
  // are drawn, though: the load waits for this.
  auto* start = new PendingStart{browser, std::move(client), url};
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<PendingStart*>(data);
        // Nothing runs for a browser closed before the idle callback; the second closed() check
        // covers a client that closes the browser inside OnAfterCreated.
        if (auto b = s->browser.lock(); b && !b->closed()) {
          if (s->client) s->client->OnAfterCreated(b);
          if (!s->url.empty() && !b->closed()) {
            // The first request carries the session's cookies, or waits.
            auto load = [weak = s->browser, url = s->url] {
              if (auto b = weak.lock(); b && !b->closed()) {
                TopNavigationGuard::For(b->view())->LoadAsOwner(b->view(), url);
              }
            };
            EngineStateWebKit* state = GetEngineState();
            // While the restore is pending, the load is queued for OpenCookieGate; the lambda
            // holds only a weak reference and the url.
            if (state && !state->cookie_gate_open) {
              state->after_cookies_restored.push_back(std::move(load));
            } else {
              load();
            }
          }
        }
        delete s;
        return G_SOURCE_REMOVE;
      },
      start, nullptr);
  return true;
}

bool IsUiThread() { return OnEngineUiThread(); }

// With max_wait_ms at 0 or below, the iteration does not block; otherwise the timer wakes a
// blocking iteration after at most max_wait_ms. The timer clears wake when it fires, so only a
// timer that is still pending is removed.
void DoMessageLoopWork(int max_wait_ms) {
  // The timeout only bounds the wait; whatever else is pending runs first.
  guint wake = g_timeout_add(static_cast<guint>(max_wait_ms > 0 ? max_wait_ms : 0),
                             [](gpointer data) -> gboolean {
                               *static_cast<guint*>(data) = 0;
                               return G_SOURCE_REMOVE;
                             },
                             &wake);
  g_main_context_iteration(nullptr, max_wait_ms > 0);
  if (wake) g_source_remove(wake);
}

std::string GetRuntimeDir() { return platform::ExecutableDir() + "/engine"; }

// DevTools are offered only when the resource pack is present in the runtime folder.
bool DevToolsAvailable() { return PathExists(GetRuntimeDir() + "/devtools_resources.pak"); }

// Page scripts run in the web processes only.
bool RegisterExtension(const std::string&, const std::string&, std::shared_ptr<V8Handler>) {
  return false;
}

// The browser process runs no page scripts, so it has no current context.
V8ContextPtr GetCurrentV8Context() { return nullptr; }

}  // namespace jrn::engine
