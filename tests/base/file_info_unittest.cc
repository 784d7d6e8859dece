/*
 * Tests FileInfo on version blocks made by platform::BuildVersionBlock and embedded into real ELF
 * objects by the system compiler, and also through direct LoadBlock and VerQueryValue calls on raw
 * blocks. VersionFileTest turns a VersionBlockSpec into bytes and writes them to a .bin file. It
 * then assembles a .S that pulls those bytes into a .jrn_version section and hands the object's
 * path to FileInfo::Load. The choice of language depends on LANG, so SetUp clears the locale
 * variables that outrank it. The byte-level tests patch node headers in a built block to reach
 * lengths and types the builder never writes.
 */
#include "base/file_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/module_path.h"
#include "platform/os/version_resource.h"
#include "tests/support/temp_dir.h"

namespace jrn::base {
namespace {

using platform::VersionBlockSpec;

// Widens each byte to one UTF-16 unit, so it is only right for ASCII text.
StringW W(const std::string& s) { return StringW(std::u16string(s.begin(), s.end())); }

// A small ELF file with a ".jrn_version" section holding |block|, written
// by the assembler and linker like the build's own executables.
class VersionFileTest : public ::testing::Test {
 protected:
  // LC_ALL outranks LANG, as the de_DE case in UserLanguageTest shows, and LC_MESSAGES does too
  // under POSIX rules. Clearing both leaves LANG alone in charge of each case.
  void SetUp() override {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
  }

  // Returns an object file, not a linked executable. With with_section false the object holds only
  // a one-byte data section, so Load finds no version block. The build result is checked with
  // EXPECT, so a failed build still returns the path and the later Load fails.
  std::string MakeElf(const std::string& name, const std::vector<uint8_t>& block,
                      bool with_section = true) {
    const std::string bin = dir_.File(name + ".bin");
    std::ofstream(bin, std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    // .incbin copies the .bin bytes unchanged into the section, and the "a" flag makes the section
    // allocatable.
    const std::string asm_file = dir_.Write(
        name + ".S", with_section ? "  .section .jrn_version,\"a\"\n  .incbin \"" + bin + "\"\n"
                                  : "  .data\n  .byte 1\n");
    const std::string obj = dir_.File(name + ".o");
    // -c only assembles; nothing is linked.
    const std::string cmd = "cc -c -o '" + obj + "' '" + asm_file + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return obj;
  }

  // Each table holds three strings for the given language with code page 1200. The company name is
  // the marker a case looks for.
  static VersionBlockSpec::Table Table(uint16_t language, const std::u16string& company) {
    return {language, 1200, {{u"CompanyName", company}, {u"FileVersion", u"2.3.4.5"},
                             {u"ProductName", u"DovuVuzi"}}};
  }

  static VersionBlockSpec Spec(std::vector<VersionBlockSpec::Table> tables) {
    VersionBlockSpec spec;
    spec.fixed.dwSignature = 0xFEEF04BD;
    // Packs the version as 16 bits per part into two 32-bit words: 2<<16|3 is 0x00020003 and
    // 4<<16|5 is 0x00040005, which GetFileVersionText reads back as 2.3.4.5.
    spec.fixed.dwFileVersionMS = 2 << 16 | 3;
    spec.fixed.dwFileVersionLS = 4 << 16 | 5;
    spec.tables = std::move(tables);
    return spec;
  }

  test::TempDir dir_;
};

// Expects the strings the build embeds in this test executable, with the version coming from
// JRN_TEST_PROJECT_VERSION.
TEST_F(VersionFileTest, OwnExecutableCarriesTheProjectVersion) {
  FileInfo info;
  ASSERT_TRUE(info.Load(W(platform::ExecutablePath())));
  EXPECT_EQ(info.fixed_info().dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(info.GetFileVersionText().str(), W(JRN_TEST_PROJECT_VERSION).str());
  EXPECT_EQ(info.file_version().str(), W(JRN_TEST_PROJECT_VERSION).str());
  EXPECT_EQ(info.product_version().str(), W(JRN_TEST_PROJECT_VERSION).str());
  EXPECT_EQ(info.product_name().str(), u"DovuVuzi");
  EXPECT_EQ(info.company_name().str(), u"DovuVuzi");
  EXPECT_EQ(info.internal_name().str(), u"base_version_test");
  EXPECT_EQ(info.original_file_name().str(), u"base_version_test");
  EXPECT_FALSE(info.legal_copyright().IsEmpty());
  EXPECT_TRUE(info.comments().IsEmpty());
  EXPECT_NE(info.last_write_time().dwHighDateTime, 0u);
}

TEST_F(VersionFileTest, TranslationChoice) {
  struct Case {
    const char* name;
    const char* lang;
    std::vector<uint16_t> languages;
    std::u16string want;  // the company name of the chosen table
  };
  // The order the table pins is: the user's exact language, then one sharing its low bits, then a
  // neutral table, then English, then the first table. Within the neutral and English steps, the
  // exact id (0x0000, 0x0009) beats a table that only matches the low bits.
  const Case cases[] = {
      {"user's language", "zh_CN.UTF-8", {0x0409, 0x0804}, u"t0804"},
      {"same primary language", "zh_TW.UTF-8", {0x0409, 0x0804}, u"t0804"},
      {"neutral 0 first", "zh_CN.UTF-8", {0x0411, 0x0400, 0x0000}, u"t0000"},
      {"neutral low bits", "zh_CN.UTF-8", {0x0411, 0x0400}, u"t0400"},
      {"only en-US for a Chinese user: English", "zh_CN.UTF-8", {0x0409}, u"t0409"},
      {"English 9 first", "zh_CN.UTF-8", {0x0809, 0x0009}, u"t0009"},
      {"English low bits", "ja_JP.UTF-8", {0x0407, 0x0809}, u"t0809"},
      {"otherwise the first", "ja_JP.UTF-8", {0x0407, 0x040C}, u"t0407"},
      {"C locale reads as en-US", "C", {0x0804, 0x0409}, u"t0409"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("LANG", c.lang, 1);
    std::vector<VersionBlockSpec::Table> tables;
    for (uint16_t language : c.languages) {
      char id[8];
      // Names each table after its language id in four hex digits, so 0x0804 gives "t0804" and the
      // chosen table can be told apart by its company name.
      std::snprintf(id, sizeof(id), "t%04X", language);
      tables.push_back(Table(language, W(id).str()));
    }
    FileInfo info;
    // Every case rebuilds t.o in the same place, overwriting the object of the case before.
    ASSERT_TRUE(info.Load(W(MakeElf("t", platform::BuildVersionBlock(Spec(tables))))));
    EXPECT_EQ(info.company_name().str(), c.want);
    EXPECT_EQ(info.GetFileVersionText().str(), u"2.3.4.5");
  }
}

// Without a Translation value, Load takes the first string table in block order, whatever its
// language. With no tables at all it still succeeds, and the version still comes from the fixed
// part.
TEST_F(VersionFileTest, NoTranslationTableReadsTheFirstStringTable) {
  VersionBlockSpec spec = Spec({Table(0x0411, u"first"), Table(0x0409, u"second")});
  spec.with_translation = false;
  FileInfo info;
  ASSERT_TRUE(info.Load(W(MakeElf("nt", platform::BuildVersionBlock(spec)))));
  EXPECT_EQ(info.company_name().str(), u"first");

  spec.tables.clear();
  ASSERT_TRUE(info.Load(W(MakeElf("empty", platform::BuildVersionBlock(spec)))));
  EXPECT_TRUE(info.company_name().IsEmpty());
  EXPECT_EQ(info.GetFileVersionText().str(), u"2.3.4.5");
}

// Load reads the file times before it looks for a block, so a readable file without one still gets
// its times while Load returns false.
TEST_F(VersionFileTest, NoBlockFillsTheTimesButFails) {
  FileInfo info;
  EXPECT_FALSE(info.Load(W(MakeElf("none", {}, false))));
  EXPECT_NE(info.last_write_time().dwHighDateTime, 0u);
  EXPECT_NE(info.creation_time().dwHighDateTime, 0u);
  EXPECT_EQ(info.fixed_info().dwSignature, 0u);
  EXPECT_EQ(info.GetFileVersionText().str(), u"0.0.0.0");

  EXPECT_FALSE(info.Load(W(dir_.File("missing"))));
  EXPECT_EQ(info.last_write_time().dwHighDateTime, 0u);  // reset when not opened
  EXPECT_FALSE(info.Load(StringW()));

  // A folder does not open as a file: nothing is filled in.
  ASSERT_TRUE(info.Load(W(MakeElf("again", platform::BuildVersionBlock(Spec({}))))));
  // Loading a good file first fills the times, so zero times after the folder show that this case
  // clears them rather than leaving stale ones.
  EXPECT_FALSE(info.Load(W(dir_.path())));
  EXPECT_EQ(info.last_write_time().dwHighDateTime, 0u);
  EXPECT_EQ(info.creation_time().dwHighDateTime, 0u);
}

TEST_F(VersionFileTest, CorruptBlocksAndNonElfFilesFailCleanly) {
  const std::vector<uint8_t> good = platform::BuildVersionBlock(Spec({Table(0x0409, u"c")}));
  std::vector<std::vector<uint8_t>> blocks;
  // Truncates the valid block at several lengths, from a single byte up to two bytes short of its
  // end.
  for (size_t cut : {size_t{1}, size_t{6}, size_t{40}, size_t{92}, good.size() / 2, good.size() - 2}) {
    blocks.emplace_back(good.begin(), good.begin() + static_cast<long>(cut));
  }
  std::vector<uint8_t> huge_length = good;
  huge_length[0] = huge_length[1] = 0xFF;  // wLength past the end
  blocks.push_back(huge_length);
  std::vector<uint8_t> zero_lengths = good;
  // Zeroes the 16-bit words from offset 92 onward, one in every four bytes, giving nodes zero
  // lengths deep inside the block. Parsing this block must still end.
  for (size_t i = 92; i + 1 < zero_lengths.size(); i += 4) zero_lengths[i] = zero_lengths[i + 1] = 0;
  blocks.push_back(zero_lengths);
  std::vector<uint8_t> noise(4096);
  // Fixed pseudo-random bytes, i*97+13 cut to a byte, so a failure repeats from run to run.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 97 + 13);
  blocks.push_back(noise);
  int n = 0;
  for (const auto& block : blocks) {
    FileInfo info;
    info.Load(W(MakeElf("bad" + std::to_string(n++), block)));  // either result, no crash
    // Whatever was read is what the block holds, never bytes from outside.
    EXPECT_TRUE(info.company_name().IsEmpty() || info.company_name().str() == u"c");
  }

  FileInfo info;
  // A plain text file fails, and so does a file holding only the first seven bytes of an ELF
  // identification.
  EXPECT_FALSE(info.Load(W(dir_.Write("text.txt", "not an ELF file at all"))));
  EXPECT_FALSE(info.Load(W(dir_.Write("fake.elf", std::string("\x7F" "ELF\x02\x01\x01", 7)))));
  // Starts from a real object built with the good block and corrupts only its header fields, so
  // the failure comes from the headers and not from the block.
  std::string bad_headers = test::ReadFileBytes(MakeElf("hdr", good));
  for (size_t i = 0x28; i < 0x40; ++i) bad_headers[i] = '\xFF';  // e_shoff .. e_shstrndx
  EXPECT_FALSE(info.Load(W(dir_.Write("hdr2.o", bad_headers))));
  EXPECT_FALSE(info.Load(W(dir_.path())));
}

// Rewrites the header of the node whose key is |key|.
void SetNodeHeader(std::vector<uint8_t>& block, const std::u16string& key, uint16_t value_length,
                   uint16_t type) {
  const std::u16string wanted = key + u'\0';
  const auto* k = reinterpret_cast<const uint8_t*>(wanted.data());
  auto at = std::search(block.begin(), block.end(), k, k + wanted.size() * 2);
  ASSERT_NE(at, block.end());
  // The key starts six bytes into its node, after the 16-bit wLength, wValueLength and wType, so
  // the node starts six bytes before the match. Bytes 2 and 3 take the value length, low byte
  // first, and bytes 4 and 5 take the type.
  const size_t node = static_cast<size_t>(at - block.begin()) - 6;
  block[node + 2] = static_cast<uint8_t>(value_length);
  block[node + 3] = static_cast<uint8_t>(value_length >> 8);
  block[node + 4] = static_cast<uint8_t>(type);
  block[node + 5] = 0;
}

// Found by fuzzing: a binary value's length is in bytes, and one at the end
// of the block was read as that many UTF-16 units (past the block).
TEST(VersionBlockTest, BinaryStringValueAtTheEndIsReadInBytes) {
  VersionBlockSpec spec;
  spec.tables.push_back({0x0409, 1200, {{u"CompanyName", u"c"}}});
  spec.with_translation = false;
  std::vector<uint8_t> block = platform::BuildVersionBlock(spec);
  // Type 0 marks a binary value, whose length counts bytes; 4 bytes is "c" plus its terminator in
  // UTF-16.
  SetNodeHeader(block, u"CompanyName", 4, 0);  // "c\0" as 4 bytes
  ASSERT_EQ(block.size() % 4, 0u);
  FileInfo info;
  ASSERT_TRUE(info.LoadBlock(block));
  EXPECT_EQ(info.company_name().str(), u"c");
}

// Found by fuzzing: a Translation value under 4 bytes gave an empty table
// and a copy into its null storage.
TEST(VersionBlockTest, ShortTranslationValueFallsBackToTheFirstTable) {
  VersionBlockSpec spec;
  spec.tables.push_back({0x0411, 1200, {{u"CompanyName", u"first"}}});
  for (uint16_t length : {1, 2, 3}) {
    std::vector<uint8_t> block = platform::BuildVersionBlock(spec);
    // Lengths 1 to 3 are shorter than one 4-byte language and code page pair, so no translation is
    // usable and Load must use the first table.
    SetNodeHeader(block, u"Translation", length, 0);
    FileInfo info;
    ASSERT_TRUE(info.LoadBlock(block)) << length;
    EXPECT_EQ(info.company_name().str(), u"first") << length;
  }
}

TEST(VersionBlockTest, QueriesFollowTheTree) {
  VersionBlockSpec spec;
  spec.fixed.dwSignature = 0xFEEF04BD;
  spec.tables.push_back({0x0804, 1200, {{u"ProductName", u"\x4E2D"}, {u"Empty", u""}}});
  const auto block = platform::BuildVersionBlock(spec);
  const void* value = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(platform::VerQueryValue(block, u"\\", &value, &length));
  // The root value is the fixed part, 52 bytes long.
  EXPECT_EQ(length, 52u);
  // Path parts match regardless of case, as the lowercase productname shows. The table key is the
  // language 0804 followed by code page 1200 written as hex 04B0.
  ASSERT_TRUE(platform::VerQueryValue(block, u"\\StringFileInfo\\080404B0\\productname", &value, &length));
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(static_cast<const char16_t*>(value)[0], u'\x4E2D');
  ASSERT_TRUE(platform::VerQueryValue(block, u"\\VarFileInfo\\Translation", &value, &length));
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(static_cast<const uint16_t*>(value)[0], 0x0804);
  EXPECT_EQ(static_cast<const uint16_t*>(value)[1], 1200);
  // A table for another language is not found; a query does not fall back to a different table.
  EXPECT_FALSE(platform::VerQueryValue(block, u"\\StringFileInfo\\040904B0\\ProductName", &value, &length));
  EXPECT_FALSE(platform::VerQueryValue(block, u"\\Nothing", &value, &length));
  // An empty block answers no query, not even the root.
  EXPECT_FALSE(platform::VerQueryValue({}, u"\\", &value, &length));
  EXPECT_EQ(platform::StringTableKeys(block), std::vector<std::u16string>{u"080404B0"});
}

TEST(UserLanguageTest, FromTheLocaleEnvironment) {
  struct Case { const char* lc_all; const char* lang; uint16_t want; };
  // Each case sets or clears LC_ALL and clears LC_MESSAGES before setting LANG, so nothing carries
  // over from an earlier case. C, an empty LANG and an unknown language all read as 0x0409.
  for (const Case& c : {Case{nullptr, "zh_CN.UTF-8", 0x0804}, Case{nullptr, "zh_TW.Big5", 0x0404},
                        Case{nullptr, "en_US.UTF-8", 0x0409}, Case{nullptr, "en_GB", 0x0809},
                        Case{nullptr, "ja_JP.eucJP", 0x0411}, Case{nullptr, "C", 0x0409},
                        Case{nullptr, "", 0x0409}, Case{"de_DE.UTF-8", "zh_CN.UTF-8", 0x0407},
                        Case{nullptr, "zhx_YY", 0x0409}}) {
    if (c.lc_all) setenv("LC_ALL", c.lc_all, 1); else unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(platform::GetUserDefaultLangID(), c.want) << c.lang;
  }
}

}  // namespace
}  // namespace jrn::base
