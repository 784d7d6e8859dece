// The browser library's process-wide state: which role this process has,
// the engine's start-up with the launcher's settings, and shut-down.
// ExecuteProcess, Initialize and Shutdown run on the launcher's main thread.
#ifndef JRN_EASY_CEF_SRC_MAIN_CONTEXT_H_
#define JRN_EASY_CEF_SRC_MAIN_CONTEXT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/string_w.h"
#include "easy_cef/src/bridge_origin_policy.h"
#include "easy_cef/src/jrn_cef.h"
#include "platform/engine/app.h"
#include "platform/engine/runtime.h"
#include "platform/engine/settings.h"

namespace jrn::easy_cef {

class RootWindowManager;

enum class ProcessType {
  kBrowser,
  kRenderer,
  kOther,
};

// No "type" switch: browser; "renderer": renderer; any other type: other.
ProcessType GetProcessType(const engine::CommandLine& command_line);

class MainContext {
 public:
  // Creates the singleton on first use.
  static MainContext* Get();
  // Deletes the singleton (after Shutdown); the next Get makes a fresh one.
  static void Destroy();

  virtual ~MainContext();

  // First thing in every process. True in the browser process (go on);
  // false when this process was a sub-process that has run to its end.
  bool ExecuteProcess(const engine::MainArgs& instance, bool enable_high_dpi,
                      const std::string& cache_path, const std::string& render_script_format,
                      const std::string& proxy_server, const std::string& proxy_bypass_list);

  // Origins whose frames may use the bridge (BridgeOriginPolicy). In the
  // browser process before Initialize, which hands them to the renderers;
  // in a renderer before ExecuteProcess.
  void SetBridgeOrigins(const std::vector<std::string>& origins);
  void SetBridgeOrigins(const std::vector<std::string>& origins,
                        const std::vector<std::string>& top_origins);
  void set_bridge_origin_policy(BridgeOriginPolicy policy) { bridge_origin_policy_ = std::move(policy); }
  const BridgeOriginPolicy& bridge_origin_policy() const { return bridge_origin_policy_; }

  // Website data (cookies, local storage, IndexedDB) goes to |folder|; the
  // cache path keeps only the cache, and data found there moves over.
  // Empty: both in the cache path. Before Initialize.
  void set_website_data_path(const std::string& folder) { website_data_path_ = folder; }
  const std::string& website_data_path() const { return website_data_path_; }

  // Browser process only, after ExecuteProcess and before any browser.
  bool Initialize(const std::string& user_agent, const std::string& log_file);

  // After every browser closed: the root-window manager goes, then the
  // engine.
  void Shutdown();

  // Asks the root-window manager for a root window hosting a browser in
  // |parent| at |bounds| (nothing before Initialize).
  void CreateBrowser(kit::HWND parent, const kit::RECT& bounds, uint32_t background_colour,
                     const std::string& off_screen_option, bool with_osr, const std::string& url,
                     BrowserDelegate* browser_delegate, PageDelegate* page_delegate);
  // Null before Initialize and after Shutdown.
  RootWindowManager* GetRootWindowManager() const { return root_window_manager_.get(); }

  // |cache_path| when it names an existing path; otherwise the engine's
  // runtime folder followed by "/" and |cache_path|, or "Storage" when it
  // is empty.
  base::StringW GetCachePath() const;
  bool IsDevToolsAvailable() const;

  // The settings Initialize hands the engine.
  engine::Settings PopulateSettings(const std::string& user_agent,
                                    const std::string& log_file) const;

  bool is_browser_process() const { return is_browser_process_; }
  bool initialized() const { return initialized_; }
  bool shut_down() const { return shut_down_; }
  uint32_t window_background_colour() const { return window_background_colour_; }
  uint32_t browser_background_colour() const { return browser_background_colour_; }
  void set_browser_background_colour(uint32_t argb) { browser_background_colour_ = argb; }
  bool keep_data_on_disk() const { return keep_data_on_disk_; }
  void set_keep_data_on_disk(bool keep) { keep_data_on_disk_ = keep; }
  bool high_dpi() const { return high_dpi_; }
  void set_high_dpi(bool high_dpi) { high_dpi_ = high_dpi; }
  engine::AppPtr app() const { return app_; }
  const std::string& cache_path() const { return cache_path_; }

 private:
  MainContext() = default;

  engine::MainArgs instance_;
  bool is_browser_process_ = false;
  bool initialized_ = false;
  bool shut_down_ = false;
  uint32_t window_background_colour_ = 0xFFFFFFFF;
  uint32_t browser_background_colour_ = 0xFFFFFFFF;
  bool windowless_rendering_enabled_ = true;
  bool keep_data_on_disk_ = false;
  bool high_dpi_ = false;
  engine::AppPtr app_;
  std::unique_ptr<RootWindowManager> root_window_manager_;
  std::string cache_path_;
  std::string website_data_path_;
  // Renderers get it through their command line: they never run our main.
  std::string render_script_format_;
  BridgeOriginPolicy bridge_origin_policy_;
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_MAIN_CONTEXT_H_
