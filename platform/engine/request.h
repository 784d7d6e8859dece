// Request and response headers as the library sees them: UTF-8 names and
// values, a name may repeat.
#ifndef JRN_PLATFORM_ENGINE_REQUEST_H_
#define JRN_PLATFORM_ENGINE_REQUEST_H_

#include <map>
#include <string>

namespace jrn::engine {

using HeaderMap = std::multimap<std::string, std::string>;

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_REQUEST_H_
