/*
 * Exercises RegistryKey and the platform registry layer, which keep each key as a REGEDIT4-style
 * text file under an XDG config folder, one .reg file per key path. The fixture points
 * XDG_CONFIG_DIRS at a temp folder before each test, so RegistryFilePath, RegistryKey reads and
 * writes, and the raw RegOpenKey and RegQueryValue calls all land in that folder. The tests cover
 * path mapping and rejection, key and value names matched without case, typed reads, edits that
 * keep other lines and line ends, unwritable and oversized stores, and writers on several threads.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/registry_key.h"
#include "platform/os/last_error.h"
#include "platform/os/registry_file_format.h"
#include "platform/os/registry_store.h"
#include "tests/support/temp_dir.h"

namespace jrn::base {
namespace {

using platform::E_FAIL;
using platform::ERROR_ACCESS_DENIED;
using platform::ERROR_INVALID_DATATYPE;

// The store's root is the first entry of XDG_CONFIG_DIRS: a temp folder.
class RegistryTest : public ::testing::Test {
 protected:
  // Runs before every test with overwrite set to 1, so each test replaces whatever an earlier test
  // or the environment left in the variable.
  void SetUp() override {
    setenv("XDG_CONFIG_DIRS", (root_.path() + ":/etc/xdg").c_str(), 1);
  }
  // Path of the file behind HKEY_LOCAL_MACHINE\Software\DovuVuzi, the key most tests use.
  std::string KeyFile() const { return root_.File("Software/DovuVuzi.reg"); }
  // Puts raw bytes into that file, so a test can seed malformed or unrelated content before
  // reading or writing.
  void WriteKeyFile(const std::string& bytes) const {
    root_.Write("Software/DovuVuzi.reg", bytes);
  }
  test::TempDir root_;
};

// Backslashes and forward slashes both split a key path into segments, and each key maps to
// <root>/<segments>.reg.
TEST_F(RegistryTest, KeyPathMapsUnderTheRoot) {
  EXPECT_EQ(platform::RegistryFilePath(platform::HKEY_LOCAL_MACHINE, u"Software\\DovuVuzi"),
            KeyFile());
  EXPECT_EQ(platform::RegistryFilePath(platform::HKEY_LOCAL_MACHINE, u"Software/A\\B"),
            root_.File("Software/A/B.reg"));
  // With the variable unset, machine keys fall under /etc/xdg.
  unsetenv("XDG_CONFIG_DIRS");
  EXPECT_EQ(platform::RegistryFilePath(platform::HKEY_LOCAL_MACHINE, u"Software\\X"),
            "/etc/xdg/Software/X.reg");
  // HKEY_CURRENT_USER keys map under XDG_CONFIG_HOME instead.
  setenv("XDG_CONFIG_HOME", root_.File("home").c_str(), 1);
  EXPECT_EQ(platform::RegistryFilePath(platform::HKEY_CURRENT_USER, u"Software\\X"),
            root_.File("home/Software/X.reg"));
}

// Found by fuzzing: every write turned CRLF line ends into LF, took one
// CR off lines ending in several, and dropped a byte-order mark.
TEST(RegistryFileTest, LineEndsAndByteOrderMarkAreKept) {
  // The section both cases edit; the second input lacks it, so Set must append it.
  const std::u16string section = u"HKEY_LOCAL_MACHINE\\Software\\DovuVuzi";
  // In the first case the mark and the CRLF ends survive and a is changed in place; in the second,
  // the "; odd" line keeps both of its CRs, and the new section comes after a blank line with LF
  // ends.
  struct Case { std::string in, out; } cases[] = {
      {"\xEF\xBB\xBFREGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\DovuVuzi]\r\n\"a\"=\"1\"\r\n",
       "\xEF\xBB\xBFREGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\DovuVuzi]\r\n\"a\"=\"2\"\r\n"
       "\"b\"=\"x\"\r\n"},
      {"REGEDIT4\n; odd\r\r\n", "REGEDIT4\n; odd\r\r\n\n[HKEY_LOCAL_MACHINE\\Software\\DovuVuzi]\n"
                                  "\"a\"=\"2\"\n\"b\"=\"x\"\n"},
  };
  for (const Case& c : cases) {
    platform::RegistryFile file(c.in, section);
    // Parsing the serialized text again must give the same text, so the parser and Serialize agree
    // before any edit.
    EXPECT_EQ(platform::RegistryFile(file.Serialize(), section).Serialize(), file.Serialize());
    platform::RegistryValue a{u"a", platform::REG_SZ, u"2", 0};
    platform::RegistryValue b{u"b", platform::REG_SZ, u"x", 0};
    // Set on a name already in the section replaces that line in place; a new name is appended
    // after the section's last value.
    ASSERT_TRUE(file.Set(a));
    ASSERT_TRUE(file.Set(b));
    EXPECT_EQ(file.Serialize(), c.out);
  }
}

// Each path is rejected: parent or current segments, a leading separator, empty segments from
// doubled or trailing separators, the empty path, and an embedded zero unit.
TEST_F(RegistryTest, KeyPathsThatCouldLeaveTheStoreAreRejected) {
  for (const std::u16string& bad : {std::u16string(u"..\\..\\etc\\passwd"),
                                    std::u16string(u"Software\\..\\..\\x"), std::u16string(u"\\abs"),
                                    std::u16string(u"/abs"), std::u16string(u"Software\\.\\x"),
                                    std::u16string(u"Software\\\\x"), std::u16string(u""),
                                    std::u16string(u"a\0b", 3), std::u16string(u"Software\\")}) {
    // An empty result is how RegistryFilePath reports a rejected path.
    EXPECT_EQ(platform::RegistryFilePath(platform::HKEY_LOCAL_MACHINE, bad), "");
    RegistryKey key(bad);
    // Writes report ERROR_BAD_PATHNAME, while reads report only E_FAIL, the same result a missing
    // key gives.
    EXPECT_EQ(key.WriteString(u"n", u"v"), static_cast<long>(platform::ERROR_BAD_PATHNAME));
    StringW value;
    EXPECT_EQ(key.ReadString(u"n", value), E_FAIL);
  }
  // Checks that no x.reg was created at the store's root.
  EXPECT_FALSE(std::filesystem::exists(root_.File("x.reg")));
}

// Only the section whose header matches the key without case is read, CRLF header included; the
// value under the other section stays hidden, and unparsable lines are skipped without hiding the
// @ value after them.
TEST_F(RegistryTest, ReadsTypedValues) {
  WriteKeyFile(
      "REGEDIT4\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
      "\"Path\"=\"wrong section\"\n"
      "\n"
      "[hkey_local_machine\\software\\dovuvuzi]\r\n"
      "\"InstallPath\"=\"C:\\\\Games\\\\\\\"Dovu\\\"\"\n"
      "\"Chinese\"=\"\xE4\xB8\xAD\xE6\x96\x87\"\n"
      "\"Count\"=dword:0000002a\n"
      "\"Empty\"=\"\"\n"
      "\"Binary\"=hex:01,02\n"
      "garbage line\n"
      "\"Unterminated=\"x\n"
      "@=\"default\"\n");
  RegistryKey key(u"Software\\DovuVuzi");
  struct Case { std::u16string name; long result; std::u16string value; };
  // A failing read must leave the output as "untouched"; doubled backslashes and escaped quotes
  // unescape to single characters, UTF-8 text decodes to two UTF-16 units, and the empty name
  // reads the @ value.
  for (const Case& c : {
           Case{u"InstallPath", 0, u"C:\\Games\\\"Dovu\""},
           Case{u"installpath", 0, u"C:\\Games\\\"Dovu\""},
           Case{u"Chinese", 0, u"\x4E2D\x6587"},
           Case{u"Count", static_cast<long>(ERROR_INVALID_DATATYPE), u"*"},
           Case{u"Empty", 0, u""},
           Case{u"Binary", E_FAIL, u"untouched"},
           Case{u"Path", E_FAIL, u"untouched"},
           Case{u"Missing", E_FAIL, u"untouched"},
           Case{u"", 0, u"default"},
       }) {
    StringW value(u"untouched");
    EXPECT_EQ(key.ReadString(c.name, value), c.result) << std::string(c.name.begin(), c.name.end());
    // A REG_DWORD read as text gives its bytes up to the first zero: 0x2a.
    EXPECT_EQ(value.str(), c.value == u"*" ? std::u16string(1, u'*') : c.value);
  }
}

// Key names compare without case, as in the registry: the version read
// spells the key "SoftWare\\" where the settings spell it "Software\\".
TEST_F(RegistryTest, KeyPathsCompareWithoutCase) {
  WriteKeyFile("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\DovuVuzi]\n\"Publish\"=\"1.2.3\"\n");
  for (const std::u16string& spelling :
       {std::u16string(u"SoftWare\\DovuVuzi"), std::u16string(u"SOFTWARE\\dovuvuzi")}) {
    RegistryKey key(spelling);
    StringW value;
    EXPECT_EQ(key.ReadString(u"Publish", value), 0);
    EXPECT_EQ(value.str(), u"1.2.3");
  }
  // A write through a differently cased name edits the existing section and keeps the file's own
  // spelling of the header, adding no second section.
  RegistryKey writer(u"SoftWare\\DOVUVUZI");
  EXPECT_EQ(writer.WriteString(u"LastModify", u"x"), 0);
  EXPECT_EQ(test::ReadFileBytes(KeyFile()),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\DovuVuzi]\n\"Publish\"=\"1.2.3\"\n"
            "\"LastModify\"=\"x\"\n");
  // Nor does that write create a folder spelled as given.
  EXPECT_FALSE(std::filesystem::exists(root_.File("SoftWare")));
  // A key that does not exist yet is made as spelled, under the existing folder.
  RegistryKey fresh(u"SOFTWARE\\Fresh");
  EXPECT_EQ(fresh.WriteString(u"a", u"b"), 0);
  EXPECT_TRUE(std::filesystem::exists(root_.File("Software/Fresh.reg")));
}

// A key with no file fails the read and leaves the output as it was.
TEST_F(RegistryTest, MissingKeyFailsWithEFail) {
  RegistryKey key(u"Software\\Nothing");
  StringW value(u"untouched");
  EXPECT_EQ(key.ReadString(u"x", value), E_FAIL);
  EXPECT_EQ(value.str(), u"untouched");
}

// An edit rewrites only the target section: the header, the comment, the other section and the
// blank line before it are kept byte for byte.
TEST_F(RegistryTest, WritesRoundTripAndKeepOtherLines) {
  WriteKeyFile("REGEDIT4\n\n; kept comment\n[HKEY_LOCAL_MACHINE\\Software\\DovuVuzi]\n"
               "\"Keep\"=\"me\"\n\"Count\"=dword:00000001\n\n[HKEY_LOCAL_MACHINE\\Other]\n\"Z\"=\"z\"\n");
  RegistryKey key(u"Software\\DovuVuzi");
  // Quotes and backslashes are escaped in the file, and the read below turns them back.
  EXPECT_EQ(key.WriteString(u"Path", u"/opt/a \"b\" \\c"), 0);
  // COUNT matches the existing Count without case, so that line is replaced in place and takes the
  // new spelling, while the new Path goes after the section's last value.
  EXPECT_EQ(key.WriteDword(u"COUNT", 0xDEADBEEF), 0);
  EXPECT_EQ(test::ReadFileBytes(KeyFile()),
            "REGEDIT4\n\n; kept comment\n[HKEY_LOCAL_MACHINE\\Software\\DovuVuzi]\n"
            "\"Keep\"=\"me\"\n\"COUNT\"=dword:deadbeef\n\"Path\"=\"/opt/a \\\"b\\\" \\\\c\"\n"
            "\n[HKEY_LOCAL_MACHINE\\Other]\n\"Z\"=\"z\"\n");
  StringW value;
  EXPECT_EQ(key.ReadString(u"path", value), 0);
  EXPECT_EQ(value.str(), u"/opt/a \"b\" \\c");
  platform::RegistryHandle h = nullptr;
  ASSERT_EQ(platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, u"Software\\DovuVuzi", false, &h), 0);
  platform::RegistryType type{};
  // size goes both ways: it gives the buffer's size in bytes and comes back with the bytes the
  // value needs.
  uint32_t dword = 0, size = 4;
  // Value names match without case in the raw API too.
  EXPECT_EQ(platform::RegQueryValue(h, u"count", &type, &dword, &size), 0);
  EXPECT_EQ(type, platform::REG_DWORD);
  EXPECT_EQ(dword, 0xDEADBEEFu);
  // Two UTF-16 units, 4 bytes, cannot hold "me" and its terminator, so the call reports
  // ERROR_MORE_DATA and sets size to the 3 units times 2 bytes it needs.
  char16_t small[2];
  size = sizeof(small);
  EXPECT_EQ(platform::RegQueryValue(h, u"keep", &type, small, &size),
            static_cast<long>(platform::ERROR_MORE_DATA));
  EXPECT_EQ(size, 6u);  // "me" and its zero
  platform::RegCloseKey(h);
}

// Writing to a key with no file creates every missing folder, then a file with the REGEDIT4 line,
// a blank line, the section header and the value.
TEST_F(RegistryTest, NewKeyCreatesItsFileAndFolders) {
  RegistryKey key(u"Software\\New\\Deep");
  EXPECT_EQ(key.WriteString(u"a", u"1"), 0);
  EXPECT_EQ(test::ReadFileBytes(root_.File("Software/New/Deep.reg")),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\New\\Deep]\n\"a\"=\"1\"\n");
  // Text holding a line break is refused with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(key.WriteString(u"b", u"line\nbreak"),
            static_cast<long>(platform::ERROR_INVALID_PARAMETER));
}

TEST_F(RegistryTest, UnwritableStoreIsAccessDenied) {
  if (geteuid() == 0) {
    // Root ignores folder rights; a path through a file stands in for them.
    setenv("XDG_CONFIG_DIRS", root_.Write("plainfile", "x").c_str(), 1);
  } else {
    // A user other than root cannot create DovuVuzi.reg inside a folder with mode 0555.
    std::filesystem::create_directories(root_.File("Software"));
    chmod(root_.File("Software").c_str(), 0555);
  }
  RegistryKey key(u"Software\\DovuVuzi");
  // Both the denied folder and the path through a plain file map to ERROR_ACCESS_DENIED, for
  // string and DWORD writes alike.
  EXPECT_EQ(key.WriteString(u"a", u"1"), static_cast<long>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(key.WriteDword(u"a", 1), static_cast<long>(ERROR_ACCESS_DENIED));
}

TEST_F(RegistryTest, MalformedHugeAndBinaryFilesHaveADefinedResult) {
  RegistryKey key(u"Software\\DovuVuzi");
  StringW value;
  std::string binary;
  // 8192 bytes of noise, placed before and after a valid section.
  for (int i = 0; i < 8192; ++i) binary.push_back(static_cast<char>((i * 131) & 0xFF));
  WriteKeyFile(binary + "\n[HKEY_LOCAL_MACHINE\\Software\\DovuVuzi]\n\"a\"=\"ok\"\n" + binary);
  EXPECT_EQ(key.ReadString(u"a", value), 0);
  EXPECT_EQ(value.str(), u"ok");
  // The write has to keep the noise ahead of the section, so only the first 8192 bytes are
  // compared.
  EXPECT_EQ(key.WriteString(u"b", u"2"), 0);
  EXPECT_EQ(key.ReadString(u"b", value), 0);
  EXPECT_EQ(test::ReadFileBytes(KeyFile()).substr(0, 8192), binary);  // kept as it was

  // Each file must fail the read of a: a two-digit DWORD, non-hex digits, text after the closing
  // quote, a name whose closing quote is escaped, an unclosed section header, a value before any
  // section, and an empty file.
  for (const std::string& bad : {
           std::string("[HKEY_LOCAL_MACHINE\\Software\\DovuVuzi]\n\"a\"=dword:12\n"),
           std::string("[HKEY_LOCAL_MACHINE\\Software\\DovuVuzi]\n\"a\"=dword:zzzzzzzz\n"),
           std::string("[HKEY_LOCAL_MACHINE\\Software\\DovuVuzi]\n\"a\"=\"x\" trailing\n"),
           std::string("[HKEY_LOCAL_MACHINE\\Software\\DovuVuzi]\n\"a\\\"=\"x\"\n"),
           std::string("[HKEY_LOCAL_MACHINE\\Software\\DovuVuzi\n\"a\"=\"x\"\n"),
           std::string("\"a\"=\"x\"\n"),
           std::string(""),
       }) {
    WriteKeyFile(bad);
    EXPECT_EQ(key.ReadString(u"a", value), E_FAIL) << bad;
  }

  WriteKeyFile("[HKEY_LOCAL_MACHINE\\Software\\DovuVuzi]\n\"a\"=\"x\"\n");
  // Grows the file to one byte past 16 MiB, 16777217 bytes; at that size the read fails and the
  // write returns ERROR_BADDB without rewriting.
  std::filesystem::resize_file(KeyFile(), (16u << 20) + 1);
  EXPECT_EQ(key.ReadString(u"a", value), E_FAIL);
  EXPECT_EQ(key.WriteString(u"a", u"y"), static_cast<long>(platform::ERROR_BADDB));
  EXPECT_EQ(std::filesystem::file_size(KeyFile()), (16u << 20) + 1);  // not truncated
}

// Four threads each write 20 DWORDs to the same key file; all 80 must be readable afterwards, so
// no write may lose another thread's update.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      RegistryKey key(u"Software\\DovuVuzi");
      for (int i = 0; i < 20; ++i) {
        // The name is "v", a letter for the thread and a letter for the index; thread 1, index 2
        // gives "vbc", so all 80 names differ, and the index doubles as the stored value.
        EXPECT_EQ(key.WriteDword(u"v" + std::u16string(1, u'a' + t) + std::u16string(1, u'a' + i), i), 0);
      }
    });
  }
  for (auto& th : threads) th.join();
  platform::RegistryHandle h = nullptr;
  ASSERT_EQ(platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, u"Software\\DovuVuzi", false, &h), 0);
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 20; ++i) {
      // 99 is a value no writer stores, so a read that leaves v alone fails the check; no type
      // pointer is passed, since the type isn't checked.
      uint32_t v = 99, size = 4;
      EXPECT_EQ(platform::RegQueryValue(h, u"v" + std::u16string(1, u'a' + t) + std::u16string(1, u'a' + i),
                                        nullptr, &v, &size), 0);
      EXPECT_EQ(v, static_cast<uint32_t>(i));
    }
  }
  platform::RegCloseKey(h);
}

}  // namespace
}  // namespace jrn::base
