/*
 * Owns the per-process state of the browser library through one lazily made global. ExecuteProcess
 * runs first in every process: it picks the engine application by process type and marks the
 * browser process. In the browser process, Initialize then builds the engine settings from the
 * stored options and creates the root window manager, and CreateBrowser hands each browser request
 * to that manager. Shutdown tears down the windows and the engine, and Destroy drops the global so
 * the next Get starts over.
 */
#include "easy_cef/src/main_context.h"


#include "base/string_conversions.h"
#include "easy_cef/src/cef_app_browser.h"
#include "easy_cef/src/cef_app_other.h"
#include "easy_cef/src/cef_app_render.h"
#include "easy_cef/src/render_script_switch.h"
#include "easy_cef/src/root_window_manager.h"
#include "platform/engine/engine_log.h"
#include "platform/engine/process_environment.h"
#include "platform/os/file_system.h"
#include "platform/os/module_path.h"

namespace jrn::easy_cef {

namespace {

// Made by the first Get and deleted by Destroy; neither takes a lock.
MainContext* g_main_context = nullptr;

}  // namespace

ProcessType GetProcessType(const engine::CommandLine& command_line) {
  // A command line with no process-type switch is taken as the browser process itself.
  if (!command_line.HasSwitch(engine::kProcessTypeSwitch)) return ProcessType::kBrowser;
  if (command_line.GetSwitchValue(engine::kProcessTypeSwitch) == engine::kRendererProcessType) {
    return ProcessType::kRenderer;
  }
  return ProcessType::kOther;
}

MainContext* MainContext::Get() {
  if (!g_main_context) g_main_context = new MainContext();
  return g_main_context;
}

void MainContext::Destroy() {
  delete g_main_context;
  g_main_context = nullptr;
}

MainContext::~MainContext() = default;

bool MainContext::ExecuteProcess(const engine::MainArgs& instance, bool enable_high_dpi,
                                 const std::string& cache_path,
                                 const std::string& render_script_format,
                                 const std::string& proxy_server,
                                 const std::string& proxy_bypass_list) {
  cache_path_ = cache_path;
  render_script_format_ = render_script_format;
  // GTK scales by itself: high DPI needs no switch, and cairo needs no
  // start-up as GDI+ does.
  const engine::CommandLine command_line =
      engine::CommandLine::FromArgv(instance.argc, instance.argv);
  switch (GetProcessType(command_line)) {
    case ProcessType::kBrowser:
      app_ = std::make_shared<CefAppBrowser>(proxy_server, proxy_bypass_list);
      break;
    case ProcessType::kRenderer:
      // The renderer application gets the bridge policy as this process has set it by now.
      app_ = std::make_shared<CefAppRender>(render_script_format, bridge_origin_policy_);
      break;
    case ProcessType::kOther:
      app_ = std::make_shared<CefAppOther>();
      break;
  }
  const int result = engine::ExecuteProcess(instance, app_);
  // A negative result marks the browser process, which goes on to Initialize. Any other result
  // ends a child process's run, and this returns false.
  if (result < 0) {
    instance_ = instance;
    is_browser_process_ = true;
    return true;
  }
  ENGINE_LOG(INFO) << "CefExecuteProcess return " << result;
  return false;
}

engine::Settings MainContext::PopulateSettings(const std::string& user_agent,
                                               const std::string& log_file) const {
  engine::Settings settings;
  settings.log_file = log_file;
  settings.log_severity = engine::LOGSEVERITY_ERROR;
  // An empty user agent leaves the engine's default.
  if (!user_agent.empty()) settings.user_agent = user_agent;
  // The web processes stay sandboxed (WebKit's bubblewrap sandbox works
  // for root too).
  settings.no_sandbox = false;
  settings.multi_threaded_message_loop = true;
  settings.command_line_args_disabled = true;
  settings.windowless_rendering_enabled = windowless_rendering_enabled_;
  settings.persist_session_cookies = keep_data_on_disk_;
  // Certificate errors cancel the request.
  settings.ignore_certificate_errors = false;
  settings.locale = "zh-CN";
  settings.accept_language_list = "zh-CN,en-US,en";
  // Example: with website data "/y/Data" and cache "/x/Storage", user data goes to "/y/Data", the
  // cache stays in "/x/Storage" and the old data is taken from "/x/Storage". When
  // keep_data_on_disk_ is off, no cache path is set and the website folder is ignored.
  const std::string cache = base::WideToUtf8(GetCachePath()).str();
  settings.user_data_path = cache;
  if (keep_data_on_disk_) settings.cache_path = cache;
  if (keep_data_on_disk_ && !website_data_path_.empty() && website_data_path_ != cache) {
    settings.user_data_path = website_data_path_;
    settings.former_user_data_path = cache;
  }
  // A colour of 0 leaves the engine's default background.
  if (browser_background_colour_ != 0) settings.background_color = browser_background_colour_;
  if (!bridge_origin_policy_.origins().empty()) {
    // Renderers get the origin list only through this switch, which is why SetBridgeOrigins must
    // come before Initialize.
    settings.renderer_switches.push_back(std::string("--") + kBridgeOriginsSwitch + "=" +
                                         bridge_origin_policy_.ToSwitchValue());
  }
  if (!render_script_format_.empty()) {
    settings.renderer_switches.push_back(std::string("--") + kRenderScriptFormatSwitch + "=" +
                                         render_script_format_);
  }
  return settings;
}

void MainContext::SetBridgeOrigins(const std::vector<std::string>& origins) {
  bridge_origin_policy_ = BridgeOriginPolicy(origins);
}

void MainContext::SetBridgeOrigins(const std::vector<std::string>& origins,
                                   const std::vector<std::string>& top_origins) {
  bridge_origin_policy_ = BridgeOriginPolicy(origins, top_origins);
}

bool MainContext::Initialize(const std::string& user_agent, const std::string& log_file) {
  // False unless ExecuteProcess identified the browser process.
  if (!is_browser_process_) return false;
  const engine::Settings settings = PopulateSettings(user_agent, log_file);
  if (!engine::Initialize(instance_, settings, app_)) return false;
  // Made only after the engine accepted the settings; until then CreateBrowser does nothing.
  root_window_manager_ = std::make_unique<RootWindowManager>();
  // Programs the page's plug-in starts find a harmless command processor.
  engine::SetProcessEnvironmentVariable("ComSpec", platform::ExecutableDir() + "/dummy_cmd");
  initialized_ = true;
  return true;
}

void MainContext::Shutdown() {
  // The root windows go while the engine is still running, before engine::Shutdown.
  root_window_manager_.reset();
  engine::Shutdown();
  initialized_ = false;
  shut_down_ = true;
}

void MainContext::CreateBrowser(kit::HWND parent, const kit::RECT& bounds,
                                uint32_t background_colour, const std::string& off_screen_option,
                                bool with_osr, const std::string& url,
                                BrowserDelegate* browser_delegate, PageDelegate* page_delegate) {
  // Before Initialize or after Shutdown, the request is dropped without notice.
  if (!root_window_manager_) return;
  RootWindowConfig config;
  config.parent = parent;
  config.bounds = bounds;
  config.background_colour = background_colour;
  config.off_screen_option = off_screen_option;
  config.with_osr = with_osr;
  config.is_popup = false;
  config.initially_hidden = false;
  config.url = url;
  config.browser_delegate = browser_delegate;
  config.page_delegate = page_delegate;
  root_window_manager_->CreateRootWindow(config);
}

base::StringW MainContext::GetCachePath() const {
  // An existing path is used as given. Otherwise the name is placed under the runtime directory:
  // empty gives "<runtime>/Storage", and "c" gives "<runtime>/c".
  if (!cache_path_.empty() && platform::PathExists(cache_path_)) {
    return base::Utf8ToWide(cache_path_);
  }
  return base::Utf8ToWide(engine::GetRuntimeDir() + "/" +
                          (cache_path_.empty() ? std::string("Storage") : cache_path_));
}

bool MainContext::IsDevToolsAvailable() const { return engine::DevToolsAvailable(); }

}  // namespace jrn::easy_cef
