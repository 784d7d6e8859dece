/*
 * Loads a file's times and version resource. The fixed version block is copied whole, then one
 * string table is chosen: from the translation list by the user's language, or the first table
 * when there is no list. Each of the standard text names is then read from that table. Load resets
 * everything first, while LoadBlock clears only the version fields.
 */
#include "base/file_info.h"

#include <cstring>
#include <vector>

#include "base/string_conversions.h"

namespace jrn::base {
namespace {

struct Translation {
  uint16_t language;
  uint16_t code_page;
};

// The first entry that passes the first test any entry passes: the user's
// language, the same primary language, neutral, English, the first entry.
Translation ChooseTranslation(const std::vector<Translation>& table, uint16_t user) {
  // Returns the earliest entry, in table order, whose language passes |pred|.
  auto first = [&](auto&& pred) -> const Translation* {
    for (const Translation& t : table) {
      if (pred(t.language)) return &t;
    }
    return nullptr;
  };
  const Translation* chosen = nullptr;
  if (!chosen) chosen = first([&](uint16_t l) { return l == user; });
  if (!chosen) chosen = first([&](uint16_t l) { return (l & 0xFF) == (user & 0xFF); });
  if (!chosen) chosen = first([](uint16_t l) { return l == 0; });
  if (!chosen) chosen = first([](uint16_t l) { return (l & 0xFF) == 0; });
  if (!chosen) chosen = first([](uint16_t l) { return l == 9; });
  if (!chosen) chosen = first([](uint16_t l) { return (l & 0xFF) == 9; });
  // front() needs a non-empty table, and LoadBlock calls this only with one.
  return chosen ? *chosen : table.front();
}

}  // namespace

const char16_t* const FileInfo::kTextNames[kTextCount] = {
    u"CompanyName",      u"FileDescription", u"FileVersion",     u"InternalName",
    u"LegalCopyright",   u"OriginalFileName", u"ProductName",    u"ProductVersion",
    u"Comments",         u"LegalTrademarks", u"PrivateBuild",    u"SpecialBuild"};

void FileInfo::Reset() {
  fixed_ = VS_FIXEDFILEINFO{};
  for (StringW& text : texts_) text.Empty();
  // Each time is reset to a default FileTime.
  creation_ = last_access_ = last_write_ = FileTime{};
}

bool FileInfo::Load(const StringW& path) {
  Reset();
  const std::string file = WideToUtf8(path).str();
  if (file.empty() ||
      !platform::GetFileTimes(file, &creation_, &last_access_, &last_write_)) {
    return false;
  }
  return LoadBlock(platform::ReadVersionBlock(file));
}

bool FileInfo::LoadBlock(const std::vector<uint8_t>& block) {
  fixed_ = VS_FIXEDFILEINFO{};
  for (StringW& text : texts_) text.Empty();
  if (block.empty()) return false;

  const void* value = nullptr;
  uint32_t length = 0;
  if (platform::VerQueryValue(block, u"\\", &value, &length) &&
      length == sizeof(VS_FIXEDFILEINFO)) {
    std::memcpy(&fixed_, value, sizeof(fixed_));
  }

  StringW table_key;
  std::vector<Translation> table;
  if (platform::VerQueryValue(block, u"\\VarFileInfo\\Translation", &value, &length)) {
    // Each entry is four bytes, two 16-bit fields. A trailing partial entry is ignored: a length
    // of 10 gives 2 entries.
    table.resize(length / 4);
    if (!table.empty()) std::memcpy(table.data(), value, table.size() * 4);
  }
  if (!table.empty()) {
    const Translation t = ChooseTranslation(table, platform::GetUserDefaultLangID());
    // Four hex digits each: language 0x0409 with code page 0x04B0 gives the key "040904B0".
    table_key.Format(u"%04X%04X", t.language, t.code_page);
  } else {
    // No translation table: read the first string table the block has.
    const auto keys = platform::StringTableKeys(block);
    if (!keys.empty()) table_key = StringW(keys.front());
  }
  // No string table is found, so only the fixed block and times are kept, and the load still
  // succeeds.
  if (table_key.IsEmpty()) return true;

  StringW prefix;
  prefix.Format(u"\\StringFileInfo\\%s\\", table_key.c_str());
  for (int i = 0; i < kTextCount; ++i) {
    StringW sub_block;
    sub_block.Format(u"%s%s", prefix.c_str(), kTextNames[i]);
    bool is_text = false;
    // A name that is absent from the table leaves its text empty.
    if (platform::VerQueryValue(block, sub_block.str(), &value, &length, &is_text)) {
      // A binary node's length is in bytes, a text node's in UTF-16 units.
      const size_t units = is_text ? length : length / 2;
      std::u16string text(units, u'\0');
      if (units) std::memcpy(text.data(), value, units * 2);
      // Building from c_str cuts at the first zero, so a terminator counted in |units| is not
      // kept.
      texts_[i] = StringW(text.c_str());  // up to its terminating zero
    }
  }
  return true;
}

StringW FileInfo::GetFileVersionText() const {
  StringW text;
  text.Format(u"%d.%d.%d.%d", fixed_.dwFileVersionMS >> 16, fixed_.dwFileVersionMS & 0xFFFF,
              fixed_.dwFileVersionLS >> 16, fixed_.dwFileVersionLS & 0xFFFF);
  return text;
}

}  // namespace jrn::base
