// The "bus"/"data" envelope of plug-in messages: any text through the
// reader, and what the writer writes read back the same.
#include <string>

#include "Common/Utils/JsonUtils.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/quiet_log.h"

using jrn::platform::VARIANT;
using jrn::platform::VariantList;
using JsonUtils::StringA;

namespace {

bool SameList(const VariantList& a, const VariantList& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].vt != b[i].vt) return false;
    if (a[i].vt == jrn::platform::VT_I4 && a[i].lVal != b[i].lVal) return false;
    if (a[i].vt == jrn::platform::VT_BSTR && a[i].bstrVal != b[i].bstrVal) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  const std::string text(reinterpret_cast<const char*>(data), size);
  StringA bus, summary;
  VariantList args;
  if (JsonUtils::ParseIpcJson(StringA(text), bus, args, summary)) {
    // Read, written and read again: the same envelope.
    const StringA written = JsonUtils::MakeIpcJson(bus, args);
    FUZZ_CHECK(!written.IsEmpty() && written.str().back() == '\n');
    StringA bus2, summary2;
    VariantList args2;
    FUZZ_CHECK(JsonUtils::ParseIpcJson(written, bus2, args2, summary2));
    FUZZ_CHECK(bus2 == bus);
    FUZZ_CHECK(SameList(args2, args));
  }

  // The writer's side: the input cut into a bus name and arguments
  // (ASCII texts, and numbers for parts that start with '#').
  const auto parts = fuzz::Split(data, size, 6);
  VariantList out, expected;
  for (size_t i = 1; i < parts.size(); ++i) {
    if (!parts[i].empty() && parts[i][0] == '#') {
      int32_t n = 0;
      for (unsigned char c : parts[i]) n = static_cast<int32_t>(static_cast<uint32_t>(n) * 31u + c);
      out.push_back(VARIANT::I4(n));
      expected.push_back(VARIANT::I4(n));
    } else {
      std::u16string s;
      for (unsigned char c : parts[i]) s.push_back(static_cast<char16_t>(c & 0x7F));
      out.push_back(VARIANT::Bstr(s));
      // A text ends at its first zero, as the page's texts are converted.
      expected.push_back(VARIANT::Bstr(s.substr(0, s.find(u'\0'))));
      continue;
    }
  }
  std::string bus_text;
  for (unsigned char c : parts[0]) {
    if ((c & 0x7F) == 0) break;
    bus_text.push_back(static_cast<char>(c & 0x7F));
  }
  const StringA written = JsonUtils::MakeIpcJson(StringA(bus_text), out);
  StringA bus3, summary3;
  VariantList args3;
  FUZZ_CHECK(JsonUtils::ParseIpcJson(written, bus3, args3, summary3));
  FUZZ_CHECK(bus3.str() == bus_text);
  FUZZ_CHECK(SameList(args3, expected));
  return 0;
}
