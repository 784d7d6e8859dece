// The registry store's file format. Input: the file, then the name and the
// text of one value to set, cut by "\n--\n".
#include <string>

#include "platform/os/registry_file_format.h"
#include "tests/fuzz/fuzz_support.h"

using jrn::platform::RegistryFile;
using jrn::platform::RegistryValue;

namespace {
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegDword = 4;
const std::u16string kSection = u"HKEY_LOCAL_MACHINE\\Software\\DovuVuzi";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::Split(data, size, 3);
  RegistryFile file(parts[0], kSection);
  const std::string first = file.Serialize();
  // Reading what was written changes nothing more.
  RegistryFile again(first, kSection);
  FUZZ_CHECK(again.Serialize() == first);

  RegistryValue value;
  value.name = fuzz::Widen(parts[1]);
  const bool as_dword = !parts[2].empty() && parts[2][0] == '#';
  value.type = as_dword ? kRegDword : kRegSz;
  value.text = fuzz::Widen(parts[2]);
  value.dword = static_cast<uint32_t>(parts[2].size() * 2654435761u);
  if (!file.Set(value)) {
    // A refused value leaves the stored text unchanged.
    FUZZ_CHECK(file.Serialize() == first);
    return 0;
  }
  // The value set is the value read back from the written text.
  const std::string written = file.Serialize();
  RegistryFile reread(written, kSection);
  const auto found = reread.Find(value.name);
  FUZZ_CHECK(found.has_value());
  FUZZ_CHECK(found->type == value.type);
  if (as_dword) {
    FUZZ_CHECK(found->dword == value.dword);
  } else {
    FUZZ_CHECK(found->text == value.text);
  }
  FUZZ_CHECK(RegistryFile(written, kSection).Serialize() == written);
  return 0;
}
