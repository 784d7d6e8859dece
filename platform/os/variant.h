// The COM VARIANT stand-in: the VT_ codes and value members of the
// Windows type, with an owned UTF-16 string in place of a BSTR (a null BSTR
// is std::nullopt), so nothing has to be freed by hand.
#ifndef JRN_PLATFORM_OS_VARIANT_H_
#define JRN_PLATFORM_OS_VARIANT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jrn::platform {

enum VarType : uint16_t {
  VT_EMPTY = 0,
  VT_I4 = 3,
  VT_R8 = 5,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_INT = 22,
  VT_UINT = 23,
};

struct VARIANT {
  VarType vt = VT_EMPTY;
  union {
    int32_t lVal;
    int32_t intVal;
    uint32_t uintVal;
    double dblVal;
    double date;
    int16_t boolVal;
  };
  std::optional<std::u16string> bstrVal;

  VARIANT() : dblVal(0) {}

  static VARIANT I4(int32_t v) { VARIANT r; r.vt = VT_I4; r.lVal = v; return r; }
  static VARIANT R8(double v) { VARIANT r; r.vt = VT_R8; r.dblVal = v; return r; }
  static VARIANT Bool(bool v) {
    VARIANT r; r.vt = VT_BOOL; r.boolVal = v ? 1 : 0; return r;
  }
  static VARIANT Bstr(std::u16string v) {
    VARIANT r; r.vt = VT_BSTR; r.bstrVal = std::move(v); return r;
  }
  static VARIANT Date(double v) { VARIANT r; r.vt = VT_DATE; r.date = v; return r; }
};

using VariantList = std::vector<VARIANT>;

inline void VariantInit(VARIANT* v) { *v = VARIANT(); }
inline void VariantClear(VARIANT* v) { *v = VARIANT(); }

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_OS_VARIANT_H_
