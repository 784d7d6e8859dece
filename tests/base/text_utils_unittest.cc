/*
 * Table tests for UrlEncode and Md5Hex: each case feeds one input and compares the whole output
 * string, hex digits included, with EXPECT_EQ.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/md5_hex.h"
#include "base/url_encode.h"

namespace jrn::base {
namespace {

TEST(UrlEncodeTest, KeepsUnreservedAndEncodesEveryOtherByte) {
  struct Case { std::string in, want; };
  for (const Case& c : {
           Case{"a b/\xC3\xA9", "a%20b%2F%C3%A9"},
           Case{"~*-._", "~*-._"},
           Case{"AZaz09", "AZaz09"},
           Case{"", ""},
           Case{std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
           Case{"+&=?#%", "%2B%26%3D%3F%23%25"},
       }) {
    EXPECT_EQ(UrlEncode(c.in), c.want) << c.in;
  }
}

TEST(Md5HexTest, Rfc1321Vectors) {
  struct Case { std::string in, want; };
  for (const Case& c : {
           Case{"", "d41d8cd98f00b204e9800998ecf8427e"},
           Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
           Case{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
           Case{std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
       }) {
    EXPECT_EQ(Md5Hex(c.in), c.want);
  }
  EXPECT_EQ(Md5Hex(std::string("\0", 1)), "93b885adfe0da089cdf634904fd59f71");
}

}  // namespace
}  // namespace jrn::base
