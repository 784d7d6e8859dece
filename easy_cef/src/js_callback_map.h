#ifndef JRN_EASY_CEF_SRC_JS_CALLBACK_MAP_H_
#define JRN_EASY_CEF_SRC_JS_CALLBACK_MAP_H_

#include <map>
#include <string>
#include <utility>

#include "platform/engine/v8.h"

namespace jrn::easy_cef {

// (registered name, browser identifier) -> (context of the registration,
// the page's callback). Ordered by name byte-wise, then identifier. One per
// renderer; renderer main thread only.
using JsCallbackKey = std::pair<std::string, int>;
using JsCallbackValue = std::pair<engine::V8ContextPtr, engine::V8ValuePtr>;
using JsCallbackMap = std::map<JsCallbackKey, JsCallbackValue>;

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_JS_CALLBACK_MAP_H_
