// The application object the engine calls back for process-wide events.
// Browser-process callbacks run on the engine's UI thread; renderer
// callbacks on the renderer's main thread.
#ifndef JRN_PLATFORM_ENGINE_APP_H_
#define JRN_PLATFORM_ENGINE_APP_H_

#include <memory>
#include <string>

#include "platform/engine/browser.h"
#include "platform/engine/command_line.h"
#include "platform/engine/process_message.h"
#include "platform/engine/v8.h"

namespace jrn::engine {

class BrowserProcessHandler {
 public:
  virtual ~BrowserProcessHandler() = default;
  virtual void OnContextInitialized() {}
};

class RenderProcessHandler {
 public:
  virtual ~RenderProcessHandler() = default;
  virtual void OnRenderThreadCreated() {}
  // Once per renderer, before any page: the time to register extensions.
  virtual void OnWebKitInitialized() {}
  virtual void OnBrowserCreated(BrowserPtr browser) {}
  virtual void OnBrowserDestroyed(BrowserPtr browser) {}
  // True cancels. The engine asks for main-frame navigations it can see.
  virtual bool OnBeforeNavigation(BrowserPtr browser, FramePtr frame, const std::string& url) {
    return false;
  }
  // Every frame's new context, after extensions ran, before page scripts.
  virtual void OnContextCreated(BrowserPtr browser, FramePtr frame, V8ContextPtr context) {}
  // The context's document goes away (navigation, reload, frame removal,
  // browser close); the context is still valid during the call.
  virtual void OnContextReleased(BrowserPtr browser, FramePtr frame, V8ContextPtr context) {}
  virtual void OnUncaughtException(BrowserPtr browser, FramePtr frame, const std::string& message) {}
  // True when handled.
  virtual bool OnProcessMessageReceived(BrowserPtr browser, ProcessId source_process,
                                        ProcessMessagePtr message) {
    return false;
  }
};

class App {
 public:
  virtual ~App() = default;
  // Browser process only, before the engine reads its switches.
  virtual void OnBeforeCommandLineProcessing(const std::string& process_type,
                                             CommandLine* command_line) {}
  virtual BrowserProcessHandler* GetBrowserProcessHandler() { return nullptr; }
  virtual RenderProcessHandler* GetRenderProcessHandler() { return nullptr; }
};

using AppPtr = std::shared_ptr<App>;

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_APP_H_
