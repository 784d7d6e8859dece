// The browser process's engine state. GTK main thread only.
#ifndef JRN_PLATFORM_ENGINE_WEBKIT_ENGINE_STATE_WEBKIT_H_
#define JRN_PLATFORM_ENGINE_WEBKIT_ENGINE_STATE_WEBKIT_H_

#include <webkit2/webkit2.h>

#include <map>
#include <memory>

#include "platform/engine/app.h"
#include "platform/engine/command_line.h"
#include "platform/engine/settings.h"

namespace jrn::engine {

class BrowserWebKit;

struct EngineStateWebKit {
  WebKitWebContext* context = nullptr;
  WebKitWebsiteDataManager* data_manager = nullptr;
  Settings settings;
  CommandLine command_line;  // after the app's command-line hook
  AppPtr app;
  std::map<int, std::shared_ptr<BrowserWebKit>> browsers;
};

// Null before Initialize and after Shutdown.
EngineStateWebKit* GetEngineState();

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_WEBKIT_ENGINE_STATE_WEBKIT_H_
