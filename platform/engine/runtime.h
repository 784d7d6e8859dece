// Start, run and stop the engine. Each backend (WebKitGTK browser process,
// WebKitGTK web-process extension, in-memory fake) defines these; a
// program links exactly one. Browser-process functions run on the thread
// that runs the GTK main loop.
#ifndef JRN_PLATFORM_ENGINE_RUNTIME_H_
#define JRN_PLATFORM_ENGINE_RUNTIME_H_

#include <memory>
#include <string>

#include "platform/engine/app.h"
#include "platform/engine/browser.h"
#include "platform/engine/client.h"
#include "platform/engine/request_context_handler.h"
#include "platform/engine/settings.h"

namespace jrn::engine {

struct MainArgs {
  int argc = 0;
  const char* const* argv = nullptr;
};

struct WindowInfo {
  // A GtkContainer, or a window kit handle (kit::HWND) of a native child
  // area (a placeholder's); the backend tells them apart.
  WindowHandle parent = nullptr;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct BrowserSettings {
  uint32_t background_color = 0;  // ARGB; 0 takes Settings::background_color
};

// -1 in the browser process (go on); otherwise the sub-process ran and this
// is its exit code.
int ExecuteProcess(const MainArgs& args, AppPtr app);

// Browser process only. False when the engine cannot start.
bool Initialize(const MainArgs& args, const Settings& settings, AppPtr app);

// After every browser closed.
void Shutdown();

// Starts a web process before any browser exists; the first browser made
// afterwards runs in it, so the process's own start overlaps whatever the
// caller does meanwhile. Nothing is shown and no page is asked for. UI
// thread, after Initialize; nothing once a browser exists.
void PrewarmWebProcess();

// Opens, from the warm web process, the connection the first load of an
// https |url| will use (PreconnectOrigin), so that load finds its
// handshakes made; no request is sent. UI thread, after PrewarmWebProcess;
// nothing without a warm process or for another kind of address.
void PreconnectAhead(const std::string& url);

// Creates a browser as a child of |window_info.parent|; |client| hears of
// it (OnAfterCreated) once it exists. False when the engine is not
// initialised.
bool CreateBrowser(const WindowInfo& window_info, std::shared_ptr<Client> client,
                   const std::string& url, const BrowserSettings& settings,
                   std::shared_ptr<RequestContextHandler> request_context_handler);

// Runs the engine's (and the window thread's) pending events once,
// waiting at most |max_wait_ms| for one. For bounded waits on the UI
// thread that must let the engine answer. Window messages queued by the
// kit stay queued.
void DoMessageLoopWork(int max_wait_ms);

// True on the engine's UI thread (the thread of the GTK main loop).
bool IsUiThread();

// Folder of the engine's runtime files (the web-process extension), with
// no trailing '/'. Plays the part of the browser runtime's own folder.
std::string GetRuntimeDir();

// True when developer tools can be opened: the inspector is built into the
// engine, and deployments switch it on by shipping "devtools_resources.pak"
// in the runtime folder.
bool DevToolsAvailable();

// The program's entry for a renderer, defined by the program that builds
// the engine's web-process extension (it plays the part of main() in a
// renderer sub-process). The extension calls it once, before any page, with
// "--type=renderer" and Settings::renderer_switches. Its result is ignored:
// the web process lives on.
int RendererEntryPoint(const MainArgs& args);

// "type" of a sub-process's command line: the role classification.
inline constexpr const char kProcessTypeSwitch[] = "type";
inline constexpr const char kRendererProcessType[] = "renderer";

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_RUNTIME_H_
