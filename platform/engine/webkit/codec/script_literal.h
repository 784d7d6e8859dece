// A string as a script string literal, for the navigation scripts both
// sides build. Shared by the browser process and the web-process extension.
#ifndef JRN_PLATFORM_ENGINE_WEBKIT_CODEC_SCRIPT_LITERAL_H_
#define JRN_PLATFORM_ENGINE_WEBKIT_CODEC_SCRIPT_LITERAL_H_

#include <string>

namespace jrn::engine {

// |utf8| in double quotes, every character kept: printable ASCII as is
// (quote and backslash escaped), everything else as \uXXXX escapes.
// Invalid UTF-8 becomes U+FFFD.
std::string ScriptStringLiteral(const std::string& utf8);

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_WEBKIT_CODEC_SCRIPT_LITERAL_H_
