// Extension scripts declare their native functions as
// "native function NAME();". Engines without that syntax run the script
// with each declaration replaced by "var NAME = <holder>.NAME;", the holder
// being a global the engine defines (read-only, not enumerable) before the
// script runs. Declarations inside strings or comments are not told apart.
#ifndef JRN_PLATFORM_ENGINE_NATIVE_DECLARATIONS_H_
#define JRN_PLATFORM_ENGINE_NATIVE_DECLARATIONS_H_

#include <string>
#include <vector>

namespace jrn::engine {

inline constexpr char kNativeHolderName[] = "__jrn_native__";

// The runnable script; |natives| receives each declared name once, in the
// order of first declaration.
std::string ResolveNativeDeclarations(const std::string& code, std::vector<std::string>* natives);

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_NATIVE_DECLARATIONS_H_
