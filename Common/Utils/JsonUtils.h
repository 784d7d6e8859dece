// The "bus"/"data" envelope of plug-in messages, and a small JSON reader.
// Stateless; callable from any thread.
#ifndef COMMON_UTILS_JSON_UTILS_H_
#define COMMON_UTILS_JSON_UTILS_H_

#include <cstdint>

#include <json/value.h>

#include "base/string_a.h"
#include "platform/os/variant.h"

namespace JsonUtils {

using jrn::base::StringA;
using jrn::platform::VARIANT;
using jrn::platform::VariantList;

// {"bus":"<bus>","data":[...]} followed by one line feed. VT_I4 becomes a
// number, every other value the string VariantToUtf8 gives.
StringA MakeIpcJson(const StringA& bus, const VariantList& args);
// Appends to |args| and |summary| (" p1: 7 p2: hi"). False for text that is
// not JSON (nothing logged) or lacks "bus" or an array "data" (logged).
bool ParseIpcJson(const StringA& text, StringA& bus, VariantList& args,
                  StringA& summary);
// UTF-8 of a VT_BSTR value; empty for null and for other types.
StringA VariantToUtf8(const VARIANT* value);
// |name| of the object |root| as a 32-bit integer; 0 when |root| is not an
// object, the member is missing or its value does not fit.
int32_t GetJsonInt(const Json::Value& root, const char* name);
// Parses |text| into |root| (no comments kept). Never throws.
bool ParseJson(const StringA& text, Json::Value& root);

}  // namespace JsonUtils

#endif  // COMMON_UTILS_JSON_UTILS_H_
