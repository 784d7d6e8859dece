// Strings as script string literals: every character arrives unchanged.
#include "platform/engine/webkit/codec/script_literal.h"

#include <gtest/gtest.h>

namespace jrn::engine {
namespace {

TEST(ScriptLiteralTest, EveryCharacterIsKept) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"http://a/b?c=d", "\"http://a/b?c=d\""},
      {"a\"b\\c'd", "\"a\\\"b\\\\c'd\""},
      {"\n\r\t\x7f", "\"\\u000A\\u000D\\u0009\\u007F\""},
      {"\xe4\xb8\xad", "\"\\u4E2D\""},                      // UTF-8, not three Latin-1 bytes
      {"\xe2\x80\xa8", "\"\\u2028\""},                      // a line break in older scripts
      {"\xf0\x9f\x98\x80", "\"\\uD83D\\uDE00\""},           // beyond the BMP: a surrogate pair
      {"a\xff" "b", "\"a\\uFFFDb\""},                       // invalid UTF-8
      {"</script>", "\"</script>\""},
  };
  for (const Case& c : cases) EXPECT_EQ(ScriptStringLiteral(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace jrn::engine
