/*
 * Builds the extension script that defines KemoApp. It yields either the built-in script or a
 * caller-given format whose "%s" slots are filled with the two native function names, capped to
 * fit kRenderScriptBufferSize.
 */
#include "easy_cef/src/render_script.h"

#include "easy_cef/src/process_message_names.h"

namespace jrn::easy_cef {

namespace {

// Defines KemoApp once, leaving an existing object in place, and adds two methods that forward to
// the native functions. The second forwards every argument it gets, through apply.
std::string DefaultScript() {
  std::string s;
  s += "var KemoApp;if( !KemoApp )   KemoApp = {};(function() {   KemoApp.";
  s += kRegisterCppNotifyCppFunc;
  s += " = function(name,callback) {       native function ";
  s += kRegisterCppNotifyCppFunc;
  s += "();       return ";
  s += kRegisterCppNotifyCppFunc;
  s += "(name, callback);   };   KemoApp.";
  s += kJSNotifyCppFunc;
  s += " = function() {       native function ";
  s += kJSNotifyCppFunc;
  s += "();       return ";
  s += kJSNotifyCppFunc;
  s += ".apply(this, Array.prototype.slice.call(arguments));   };})();";
  return s;
}

}  // namespace

std::string BuildRenderScript(const std::string& format) {
  if (format.empty()) return DefaultScript();
  // Only "%s" and "%%" are expanded: the format never reads arguments it
  // was not given.
  const char* args[] = {kRegisterCppNotifyCppFunc, kRegisterCppNotifyCppFunc,
                        kRegisterCppNotifyCppFunc, kJSNotifyCppFunc,
                        kJSNotifyCppFunc,          kJSNotifyCppFunc};
  size_t next = 0;
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // An embedded zero ends the script, as it would in a C string.
    if (c == '\0') break;
    if (c == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      // Slots past the sixth add nothing. For example, with seven "%s" the seventh is dropped.
      if (next < 6) out += args[next];
      ++next;
      ++i;
    } else if (c == '%' && i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += c;
    }
  }
  // Keeps room for a terminating zero: at most 1023 bytes survive.
  if (out.size() > kRenderScriptBufferSize - 1) out.resize(kRenderScriptBufferSize - 1);
  return out;
}

}  // namespace jrn::easy_cef
