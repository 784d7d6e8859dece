/*
 * Converts values in both directions for process messages. Script values going out keep only
 * scalars. Values coming in are built in the given context, recursing through dictionaries and
 * lists.
 */
#include "easy_cef/src/script_value_conversion.h"

namespace jrn::easy_cef {

using engine::Value;

Value ScriptValueToListValue(const engine::V8ValuePtr& value) {
  // Invalid and null are checked first, before any type test.
  if (!value || !value->IsValid() || value->IsNull()) return Value::Null();
  if (value->IsBool()) return Value::Bool(value->GetBoolValue());
  // Tested before IsDouble, so 3 becomes Int 3 and 3.5 becomes Double 3.5.
  if (value->IsInt()) return Value::Int(value->GetIntValue());
  if (value->IsDouble()) return Value::Double(value->GetDoubleValue());
  if (value->IsString()) return Value::String(value->GetStringValue());
  // Arrays and objects from the page fall through to null, so no nested data leaves the renderer.
  return Value::Null();
}

engine::V8ValuePtr ListValueToScriptValue(engine::V8Context& context, const Value& value) {
  switch (value.type()) {
    case engine::VTYPE_BOOL: return context.CreateBool(value.GetBool());
    case engine::VTYPE_INT: return context.CreateInt(value.GetInt());
    case engine::VTYPE_DOUBLE: return context.CreateDouble(value.GetDouble());
    case engine::VTYPE_STRING: return context.CreateString(value.GetString());
    case engine::VTYPE_DICTIONARY: {
      engine::V8ValuePtr object = context.CreateObject();
      // Recursion depth follows the nesting of the dictionary.
      for (const auto& [key, member] : value.GetDictionary().members()) {
        object->SetValue(key, ListValueToScriptValue(context, member));
      }
      return object;
    }
    case engine::VTYPE_LIST: {
      const engine::ListValue& list = value.GetList();
      // The array is sized up front from the list size cast to int, then filled by index.
      engine::V8ValuePtr array = context.CreateArray(static_cast<int>(list.GetSize()));
      for (size_t i = 0; i < list.GetSize(); ++i) {
        array->SetValue(static_cast<int>(i), ListValueToScriptValue(context, list.Get(i)));
      }
      return array;
    }
    // Null and binary values, and any other type, become script null.
    default: return context.CreateNull();
  }
}

}  // namespace jrn::easy_cef
