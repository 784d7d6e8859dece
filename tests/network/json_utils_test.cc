// The "bus"/"data" envelope and the integer reader.
#include "Common/Utils/JsonUtils.h"

#include <gtest/gtest.h>

#include "tests/network/log_capture.h"

namespace jrn::test {
namespace {

using platform::VARIANT;
using platform::VariantList;
using base::StringA;

// Only 32-bit integers and strings keep their values. Booleans, doubles and empty variants become
// empty strings, and every output ends with one line feed.
TEST(JsonUtilsTest, MakeIpcJsonWritesCompactTextWithALineFeed) {
  struct Case {
    const char* name;
    VariantList args;
    const char* text;
  } cases[] = {
      {"integer and string", {VARIANT::I4(5), VARIANT::Bstr(u"ab")},
       "{\"bus\":\"x\",\"data\":[5,\"ab\"]}\n"},
      {"no arguments", {}, "{\"bus\":\"x\",\"data\":[]}\n"},
      {"other types as empty strings",
       {VARIANT::Bool(true), VARIANT::R8(1.5), VARIANT(), VARIANT::I4(-7)},
       "{\"bus\":\"x\",\"data\":[\"\",\"\",\"\",-7]}\n"},
      {"text is UTF-8 and escaped", {VARIANT::Bstr(u"中\"文\n")},
       "{\"bus\":\"x\",\"data\":[\"中\\\"文\\n\"]}\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JsonUtils::MakeIpcJson("x", c.args).str(), c.text) << c.name;

  // The variant is typed as a string but never given one, and it is written as an empty string.
  VARIANT null_string;
  null_string.vt = platform::VT_BSTR;
  EXPECT_EQ(JsonUtils::MakeIpcJson("x", {null_string}).str(), "{\"bus\":\"x\",\"data\":[\"\"]}\n");
}

// The summary lists each argument as " pN: value", numbered from 1, with integers in decimal and
// strings as UTF-8.
TEST(JsonUtilsTest, ParseIpcJsonGivesArgumentsAndSummary) {
  StringA bus, summary;
  VariantList args;
  ASSERT_TRUE(JsonUtils::ParseIpcJson("{\"bus\":\"b\",\"data\":[7,\"hi\"]}", bus, args, summary));
  EXPECT_EQ(bus.str(), "b");
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0].vt, platform::VT_I4);
  EXPECT_EQ(args[0].lVal, 7);
  EXPECT_EQ(args[1].vt, platform::VT_BSTR);
  EXPECT_EQ(*args[1].bstrVal, u"hi");
  EXPECT_EQ(summary.str(), " p1: 7 p2: hi");
}

// Parsing appends rather than replaces: the one existing argument stays first, giving 3 in all,
// and the summary keeps its "x" prefix.
TEST(JsonUtilsTest, ParseIpcJsonAppendsAndAcceptsItsOwnOutput) {
  StringA bus, summary("x");
  VariantList args{VARIANT::I4(1)};
  const StringA text = JsonUtils::MakeIpcJson("round", {VARIANT::I4(-3), VARIANT::Bstr(u"中")});
  ASSERT_TRUE(JsonUtils::ParseIpcJson(text, bus, args, summary));
  EXPECT_EQ(bus.str(), "round");
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[1].lVal, -3);
  EXPECT_EQ(*args[2].bstrVal, u"中");
  EXPECT_EQ(summary.str(), "x p1: -3 p2: 中");
}

// Integral numbers that fit 32 bits become VT_I4, 4.0 included. Anything else becomes text:
// out-of-range or fractional numbers as written, null as empty, arrays as compact JSON.
TEST(JsonUtilsTest, ElementsOutsideThirtyTwoBitsOrNotIntegralAreText) {
  struct Case {
    const char* element;
    platform::VarType type;
    int32_t value;
    const char16_t* text;
  } cases[] = {
      {"3000000000", platform::VT_BSTR, 0, u"3000000000"},
      {"2147483647", platform::VT_I4, 2147483647, nullptr},
      {"-2147483648", platform::VT_I4, -2147483647 - 1, nullptr},
      {"2147483648", platform::VT_BSTR, 0, u"2147483648"},
      {"4.0", platform::VT_I4, 4, nullptr},
      {"1.5", platform::VT_BSTR, 0, u"1.5"},
      {"true", platform::VT_BSTR, 0, u"true"},
      {"null", platform::VT_BSTR, 0, u""},
      {"[1,{\"a\":2}]", platform::VT_BSTR, 0, u"[1,{\"a\":2}]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    StringA bus, summary;
    VariantList args;
    ASSERT_TRUE(JsonUtils::ParseIpcJson(std::string("{\"bus\":\"b\",\"data\":[") + c.element + "]}",
                                        bus, args, summary));
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0].vt, c.type);
    if (c.type == platform::VT_I4) {
      EXPECT_EQ(args[0].lVal, c.value);
    }
    if (c.text) {
      EXPECT_EQ(*args[0].bstrVal, c.text);
    }
  }
}

// "logged" separates text that is not valid JSON, which is refused silently, from valid JSON
// without a "bus" and a "data" array, which logs the envelope. Deep nesting and invalid UTF-8 fall
// in the first group.
TEST(JsonUtilsTest, InvalidEnvelopesAreRefused) {
  struct Case {
    std::string text;
    bool logged;
  } cases[] = {
      {"not json", false},
      {"", false},
      {"{\"bus\":\"b\",\"data\":[1]", false},
      {std::string(100000, '['), false},
      {std::string("{\"bus\":\"\xff\xfe\",\"data\":[\x01]}"), false},
      {"{\"data\":[]}", true},
      {"{\"bus\":\"b\"}", true},
      {"{\"bus\":\"b\",\"data\":{}}", true},
      {"{\"bus\":\"b\",\"data\":\"x\"}", true},
      {"[\"bus\",\"data\"]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    // The log is cleared per case so the Contains check sees only this case's lines.
    LogCapture::Get().Clear();
    StringA bus, summary;
    VariantList args;
    EXPECT_FALSE(JsonUtils::ParseIpcJson(c.text, bus, args, summary));
    // A refused envelope adds no arguments.
    EXPECT_TRUE(args.empty());
    EXPECT_EQ(LogCapture::Get().Contains("IPC Json Data Invalidate: "), c.logged);
  }
}

TEST(JsonUtilsTest, AnEmptyDataArrayIsValid) {
  StringA bus, summary;
  VariantList args;
  // A trailing line feed, as MakeIpcJson writes it, is accepted, and an empty array leaves the
  // summary empty.
  EXPECT_TRUE(JsonUtils::ParseIpcJson("{\"bus\":\"b\",\"data\":[]}\n", bus, args, summary));
  EXPECT_TRUE(args.empty());
  EXPECT_TRUE(summary.IsEmpty());
}

// Only string variants convert. A number or a null pointer gives an empty result rather than a
// formatted value.
TEST(JsonUtilsTest, VariantToUtf8TakesStringsOnly) {
  const VARIANT text = VARIANT::Bstr(u"é中");
  const VARIANT number = VARIANT::I4(4);
  EXPECT_EQ(JsonUtils::VariantToUtf8(&text).str(), "é中");
  EXPECT_TRUE(JsonUtils::VariantToUtf8(&number).IsEmpty());
  EXPECT_TRUE(JsonUtils::VariantToUtf8(nullptr).IsEmpty());
}

// GetJsonInt gives 0 for a missing member, a non-object root, and any value that is not an
// integral number within 32 bits. So 3.0 reads as 3, but "7" and 2147483648 read as 0.
TEST(JsonUtilsTest, GetJsonIntReadsMembersThatFitThirtyTwoBits) {
  struct Case {
    const char* json;
    int32_t value;
  } cases[] = {
      {"{\"n\":7}", 7},
      {"{\"n\":-7}", -7},
      {"{\"n\":2147483647}", 2147483647},
      {"{\"n\":2147483648}", 0},
      {"{\"n\":3.0}", 3},
      {"{\"n\":3.5}", 0},
      {"{\"n\":\"7\"}", 0},
      {"{\"n\":null}", 0},
      {"{\"n\":true}", 0},
      {"{\"m\":7}", 0},
      {"[7]", 0},
      {"7", 0},
  };
  for (const Case& c : cases) {
    Json::Value root;
    // ParseJson accepts any valid JSON root, including an array or a bare number.
    ASSERT_TRUE(JsonUtils::ParseJson(c.json, root)) << c.json;
    EXPECT_EQ(JsonUtils::GetJsonInt(root, "n"), c.value) << c.json;
  }
}

}  // namespace
}  // namespace jrn::test
