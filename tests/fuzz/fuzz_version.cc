// The version block reader: FileInfo over a raw VS_VERSIONINFO block.
#include <cstring>
#include <vector>

#include "base/file_info.h"
#include "platform/os/version_resource.h"
#include "tests/fuzz/fuzz_support.h"

// Any bytes are taken as a version block; every query result, string-table key and loaded text
// must fit inside it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> block(data, data + size);
  const uint8_t* begin = block.data();
  const uint8_t* end = begin + block.size();
  // Every value lies inside the block.
  for (const char16_t* sub : {u"\\", u"\\VarFileInfo\\Translation",
                              u"\\StringFileInfo\\040904B0\\CompanyName"}) {
    const void* value = nullptr;
    uint32_t length = 0;
    bool is_text = false;
    // For text values |length| counts UTF-16 units, so the span is twice that in bytes: a length
    // of 5 covers 10 bytes, which must end at or before |end|.
    if (jrn::platform::VerQueryValue(block, sub, &value, &length, &is_text)) {
      const auto* v = static_cast<const uint8_t*>(value);
      const size_t bytes = is_text ? size_t{length} * 2 : length;
      FUZZ_CHECK(v >= begin && v + bytes <= end);
    }
  }
  // Keys are UTF-16 with two bytes per unit, so no key can be longer than half the block.
  for (const auto& key : jrn::platform::StringTableKeys(block)) {
    FUZZ_CHECK(key.size() * 2 <= block.size());
  }
  jrn::base::FileInfo info;
  info.LoadBlock(block);
  for (const auto* text : {&info.company_name(), &info.file_description(), &info.file_version(),
                           &info.product_name(), &info.special_build()}) {
    FUZZ_CHECK(static_cast<size_t>(text->GetLength()) * 2 <= block.size());
  }
  // The formatted version text is produced only to catch crashes; its content is not checked.
  info.GetFileVersionText();
  return 0;
}
