// Renderer-side conversions between page script values and the list values
// of process messages. Renderer main thread.
#ifndef JRN_EASY_CEF_SRC_SCRIPT_VALUE_CONVERSION_H_
#define JRN_EASY_CEF_SRC_SCRIPT_VALUE_CONVERSION_H_

#include "platform/engine/v8.h"
#include "platform/engine/value.h"

namespace jrn::easy_cef {

// Null for an invalid value or null; bool; int for an integer that fits 32
// bits; double for any other number; string; null for everything else
// (undefined, dates, objects, arrays, functions).
engine::Value ScriptValueToListValue(const engine::V8ValuePtr& value);

// Null for invalid, null and binary values; bool, int, double and string
// as the same script type; a dictionary as a new plain object and a list
// as a new array, converted member by member.
engine::V8ValuePtr ListValueToScriptValue(engine::V8Context& context, const engine::Value& value);

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_SCRIPT_VALUE_CONVERSION_H_
