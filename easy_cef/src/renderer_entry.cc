// A renderer's process entry: the engine's web-process extension calls it
// where a sub-process of the launcher's own executable would run main().
#include <string>

#include "easy_cef/src/bridge_origin_policy.h"
#include "easy_cef/src/main_context.h"
#include "easy_cef/src/render_script_switch.h"
#include "platform/engine/runtime.h"

namespace jrn::engine {

int RendererEntryPoint(const MainArgs& args) {
  const CommandLine command_line = CommandLine::FromArgv(args.argc, args.argv);
  const std::string format = command_line.GetSwitchValue(easy_cef::kRenderScriptFormatSwitch);
  easy_cef::MainContext::Get()->set_bridge_origin_policy(easy_cef::BridgeOriginPolicy::FromSwitchValue(
      command_line.GetSwitchValue(easy_cef::kBridgeOriginsSwitch)));
  return easy_cef::MainContext::Get()->ExecuteProcess(args, false, std::string(), format,
                                                      std::string(), std::string())
             ? 0
             : 1;
}

}  // namespace jrn::engine
