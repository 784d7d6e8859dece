#include "platform/engine/native_declarations.h"

#include <algorithm>
#include <regex>

namespace jrn::engine {

std::string ResolveNativeDeclarations(const std::string& code, std::vector<std::string>* natives) {
  static const std::regex declaration(R"(native\s+function\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*\(\s*\)\s*;)");
  std::string out;
  auto begin = std::sregex_iterator(code.begin(), code.end(), declaration);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    const std::string name = m[1].str();
    if (std::find(natives->begin(), natives->end(), name) == natives->end()) {
      natives->push_back(name);
    }
    out.append(code, last, static_cast<size_t>(m.position(0)) - last);
    out += "var " + name + " = " + kNativeHolderName + "." + name + ";";
    last = static_cast<size_t>(m.position(0) + m.length(0));
  }
  out.append(code, last, std::string::npos);
  return out;
}

}  // namespace jrn::engine
