#ifndef JRN_EASY_CEF_SRC_RENDER_SCRIPT_SWITCH_H_
#define JRN_EASY_CEF_SRC_RENDER_SCRIPT_SWITCH_H_

namespace jrn::easy_cef {

// Carries the launcher's render script format to the renderers.
inline constexpr char kRenderScriptFormatSwitch[] = "render-script-format";

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_RENDER_SCRIPT_SWITCH_H_
