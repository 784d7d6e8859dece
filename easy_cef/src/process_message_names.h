// The bridge's process messages and the page object's native functions.
#ifndef JRN_EASY_CEF_SRC_PROCESS_MESSAGE_NAMES_H_
#define JRN_EASY_CEF_SRC_PROCESS_MESSAGE_NAMES_H_

namespace jrn::easy_cef {

// The value spells the constant's own name, so the sending and receiving processes match on the
// same text.
inline constexpr char RENDER_2_BROWSER_JS_CALL_CPP_MSG[] = "RENDER_2_BROWSER_JS_CALL_CPP_MSG";
inline constexpr char BROWSER_2_RENDER_CPP_CALL_JS_MSG[] = "BROWSER_2_RENDER_CPP_CALL_JS_MSG";
inline constexpr char RENDER_2_BROWSER_CONTEXT_CREATED_MSG[] =
    "RENDER_2_BROWSER_CONTEXT_CREATED_MSG";

// The default script in render_script.cc declares native functions by this name and by
// kJSNotifyCppFunc; the custom format's "%s" slots are filled with them too.
inline constexpr char kRegisterCppNotifyCppFunc[] = "RegisterCppNotifyCppFunc";
inline constexpr char kJSNotifyCppFunc[] = "JSNotifyCppFunc";
inline constexpr char kAppExtensionName[] = "v8/app";

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_PROCESS_MESSAGE_NAMES_H_
