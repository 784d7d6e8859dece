// The script of the "v8/app" extension that gives every frame KemoApp.
#ifndef JRN_EASY_CEF_SRC_RENDER_SCRIPT_H_
#define JRN_EASY_CEF_SRC_RENDER_SCRIPT_H_

#include <string>

namespace jrn::easy_cef {

// Bytes the custom format may produce, terminating zero included.
constexpr size_t kRenderScriptBufferSize = 1024;

// Empty |format|: the default script. Otherwise |format| with each "%s"
// replaced, in order, by "RegisterCppNotifyCppFunc" three times, then
// "JSNotifyCppFunc" three times (an empty text after the sixth), "%%" by
// "%"; every other '%' sequence stays as written. Cut at 1023 bytes.
std::string BuildRenderScript(const std::string& format);

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_RENDER_SCRIPT_H_
