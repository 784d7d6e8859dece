// Browser-side conversions between list values and the VARIANTs of the
// launcher's page calls.
#ifndef JRN_EASY_CEF_SRC_VARIANT_CONVERSION_H_
#define JRN_EASY_CEF_SRC_VARIANT_CONVERSION_H_

#include "platform/engine/value.h"
#include "platform/os/variant.h"

namespace jrn::easy_cef {

// VT_BOOL (1 or 0), VT_I4, VT_R8, VT_BSTR (UTF-16); VT_EMPTY for any
// other type.
platform::VARIANT ListValueToVariant(const engine::Value& value);

// Sets |list|[index] from |variant|: VT_I4, VT_INT and VT_UINT as int,
// VT_R8 as double, VT_BSTR as string (a null BSTR as ""), VT_BOOL as bool
// (non-zero is true). Any other type leaves the position unset and gives
// false; the list fills it with null when a later position is set.
bool SetListValueFromVariant(engine::ListValue* list, size_t index,
                             const platform::VARIANT& variant);

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_VARIANT_CONVERSION_H_
