/*
 * Implements the launcher-facing free functions. Each browser call finds the root window by its
 * integer id through the main context's root window manager and then acts on its engine browser,
 * its GTK browser window or the frame. Calls for an unknown id, or made after the manager is gone,
 * return without effect or return false. Initialize, Prewarm and Shutdown order the main context,
 * the engine and the process-wide host mapping around one another.
 */
#include "easy_cef/src/jrn_cef.h"

#include "base/string_conversions.h"
#include "easy_cef/src/bridge_messages.h"
#include "easy_cef/src/browser_window_osr_gtk.h"
#include "easy_cef/src/host_mapping.h"
#include "easy_cef/src/main_context.h"
#include "easy_cef/src/root_window_gtk.h"
#include "easy_cef/src/root_window_manager.h"
#include "platform/engine/engine_log.h"
#include "platform/engine/runtime.h"

namespace jrn::easy_cef {

namespace {

// Null once Shutdown has reset the manager or when no root window has this id.
std::shared_ptr<RootWindow> FindRootWindow(int browser_id) {
  RootWindowManager* manager = MainContext::Get()->GetRootWindowManager();
  return manager ? manager->GetRootWindowById(browser_id) : nullptr;
}

// The root window as this platform's type, for its browser window.
BrowserWindow* FindBrowserWindow(int browser_id) {
  // Null when the root window is not the GTK type, as well as when none exists.
  auto* root = dynamic_cast<RootWindowGtk*>(FindRootWindow(browser_id).get());
  return root ? root->browser_window() : nullptr;
}

engine::BrowserPtr FindBrowser(int browser_id) {
  auto root = FindRootWindow(browser_id);
  return root ? root->GetBrowser() : nullptr;
}

}  // namespace

void SetBridgeOrigins(const std::vector<std::string>& origins) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::SetBridgeOrigins";
  MainContext::Get()->SetBridgeOrigins(origins);
}

void SetWebsiteDataFolder(const std::string& folder) {
  MainContext::Get()->set_website_data_path(folder);
}

void SetBridgeOrigins(const std::vector<std::string>& origins,
                      const std::vector<std::string>& top_origins) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::SetBridgeOrigins";
  MainContext::Get()->SetBridgeOrigins(origins, top_origins);
}

bool Initialize(const std::string& user_agent, bool enable_high_dpi, const std::string& log_file) {
  MainContext* context = MainContext::Get();
  // Set before context->Initialize because the engine settings read this flag when they are built.
  context->set_keep_data_on_disk(true);
  context->set_high_dpi(enable_high_dpi);
  if (!context->Initialize(user_agent, log_file)) return false;
  // Off-screen drawing where an OpenGL context can be made; the root
  // window falls back to a windowed browser otherwise.
  RootWindowGtk::SetOsrBrowserWindowFactory(&BrowserWindowOsrGtk::CreateIfAvailable);
  // Started only after the engine is up, as HostMapping::Start requires.
  HostMapping::Get()->Start();
  return true;
}

void Prewarm(const std::string& url) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::Prewarm";
  engine::PrewarmWebProcess();
  engine::PreconnectAhead(url);
  // Runs after the preconnect request so the host's certificate check can go on alongside it on
  // its own thread.
  HostMapping::Get()->CheckAhead(url);
}

void Shutdown() {
  // Stops the proxy only after the engine is shut down. Destroy comes last, so the next
  // MainContext::Get makes a fresh context.
  MainContext::Get()->Shutdown();
  HostMapping::Get()->Stop();
  MainContext::Destroy();
}

uint32_t PackColour(int alpha, int red, int green, int blue, uint32_t default_argb) {
  // Example: (255, 16, 32, 48) gives 0xFF102030. Each part is masked to its low byte, so 256
  // becomes 0.
  if (alpha == -1 || red == -1 || green == -1 || blue == -1) return default_argb;
  return (static_cast<uint32_t>(alpha & 0xFF) << 24) | (static_cast<uint32_t>(red & 0xFF) << 16) |
         (static_cast<uint32_t>(green & 0xFF) << 8) | static_cast<uint32_t>(blue & 0xFF);
}

void CreateBrowser(kit::HWND parent, int width, int height, const std::string& url,
                   BrowserDelegate* browser_delegate, PageDelegate* page_delegate, bool use_osr,
                   const std::string& osr_option, int alpha, int red, int green, int blue) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::CreateBrowser";
  MainContext* context = MainContext::Get();
  const uint32_t colour =
      PackColour(alpha, red, green, blue, context->browser_background_colour());
  // Off-screen drawing is asked of the root window; where it cannot be had
  // the root window makes a windowed browser.
  context->CreateBrowser(parent, kit::RECT{0, 0, width, height}, colour, osr_option, use_osr, url,
                         browser_delegate, page_delegate);
}

void CloseBrowser(int browser_id) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::CloseBrowser";
  // After Shutdown there is no manager and the call does nothing.
  if (RootWindowManager* manager = MainContext::Get()->GetRootWindowManager()) {
    manager->CloseRootWindow(browser_id);
  }
}

void GoBack(int browser_id) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::GoBack";
  if (auto browser = FindBrowser(browser_id)) browser->GoBack();
}

void LoadURL(int browser_id, const std::string& url) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::LoadURL";
  if (auto browser = FindBrowser(browser_id)) {
    if (auto frame = browser->GetMainFrame()) frame->LoadURL(url);
  }
}

void ShowDevTools(int browser_id) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::ShowDevTools";
  if (!MainContext::Get()->IsDevToolsAvailable()) return;
  BrowserWindow* window = FindBrowserWindow(browser_id);
  if (!window || !window->GetClientHandler()) return;
  window->GetClientHandler()->ShowDevTools(window->GetBrowser(), 0, 0);
}

void CloseDevTools(int browser_id) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::CloseDevTools";
  BrowserWindow* window = FindBrowserWindow(browser_id);
  if (!window || !window->GetClientHandler()) return;
  window->GetClientHandler()->CloseDevTools(window->GetBrowser());
}

void SetBound(int browser_id, int width, int height) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::SetBound";
  if (BrowserWindow* window = FindBrowserWindow(browser_id)) window->SetBounds(0, 0, width, height);
}

void SetFocus(int browser_id) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::SetFocus";
  if (BrowserWindow* window = FindBrowserWindow(browser_id)) window->SetFocus(true);
}

bool AppendJavascript(int browser_id, int frame_id, const std::string& script) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::AppendJavascript";
  auto browser = FindBrowser(browser_id);
  if (!browser) return false;
  auto frame = browser->GetFrame(frame_id);
  if (!frame) return false;
  // The frame's own URL is passed along with the script.
  frame->ExecuteJavaScript(script, frame->GetURL(), 0);
  return true;
}

void SetHostMapping(int browser_id, const std::string& ip, const std::string& host,
                    const std::vector<std::string>& hosts) {
  // The mapping is the network session's, but only a live browser's owner
  // may add to it.
  if (!FindBrowserWindow(browser_id)) return;
  // Returns without adding anything when the id has no GTK root window.
  HostMapping::Get()->Add(ip, host, hosts);
}

bool NotifyJS(int browser_id, const std::string& function_name,
              const platform::VariantList* variants) {
  auto browser = FindBrowser(browser_id);
  if (!browser) return false;
  // False when there is no such browser or the message could not be sent to the renderer process.
  return browser->SendProcessMessage(engine::PID_RENDERER,
                                     BuildCppCallJsMessage(function_name, variants));
}

std::string VariantToUtf8(const platform::VARIANT* variant) {
  // Anything other than a non-null BSTR gives empty text.
  if (!variant || variant->vt != platform::VT_BSTR || !variant->bstrVal) return "";
  return base::WideToUtf8(base::StringW(*variant->bstrVal)).str();
}

}  // namespace jrn::easy_cef
