/*
 * Maps scalar list values to VARIANTs for page calls, and VARIANTs back into list positions; no
 * other types are converted.
 */
#include "easy_cef/src/variant_conversion.h"

#include "base/string_conversions.h"

namespace jrn::easy_cef {

using platform::VARIANT;

VARIANT ListValueToVariant(const engine::Value& value) {
  switch (value.type()) {
    case engine::VTYPE_BOOL: return VARIANT::Bool(value.GetBool());
    case engine::VTYPE_INT: return VARIANT::I4(value.GetInt());
    case engine::VTYPE_DOUBLE: return VARIANT::R8(value.GetDouble());
    case engine::VTYPE_STRING:
      // UTF-8 is converted to a wide string for the BSTR.
      return VARIANT::Bstr(base::Utf8ToWide(value.GetString()).str());
    // A default VARIANT stands for every unsupported type.
    default: return VARIANT();
  }
}

bool SetListValueFromVariant(engine::ListValue* list, size_t index, const VARIANT& variant) {
  switch (variant.vt) {
    case platform::VT_I4: list->SetInt(index, variant.lVal); return true;
    case platform::VT_INT: list->SetInt(index, variant.intVal); return true;
    // A value above INT32_MAX comes out negative; for example, 4294967295 becomes -1.
    case platform::VT_UINT: list->SetInt(index, static_cast<int32_t>(variant.uintVal)); return true;
    case platform::VT_R8: list->SetDouble(index, variant.dblVal); return true;
    case platform::VT_BSTR:
      // A null BSTR becomes an empty string instead of being dereferenced.
      list->SetString(index, variant.bstrVal ? base::WideToUtf8(*variant.bstrVal).str() : "");
      return true;
    // Any non-zero value is true, so VARIANT_TRUE (-1) and 1 both give true.
    case platform::VT_BOOL: list->SetBool(index, variant.boolVal != 0); return true;
    default: return false;
  }
}

}  // namespace jrn::easy_cef
