/*
 * These tests check CUpdateAgent::ParseArgs, which reads one UTF-16 switch line into static fields
 * of CUpdateAgent. Those fields and the log capture are shared by the whole process, so SetUp
 * resets both before each test, and the looping tests reset them again for each case. The results
 * are read from the fields and from whether "Update: Product Name Empty" was logged.
 */
#include <gtest/gtest.h>

#include "Launcher/Logic/UpdateAgent.h"
#include "tests/network/log_capture.h"

namespace {

using jrn::test::LogCapture;

class UpdateArgsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CUpdateAgent::ResetForTesting();
    LogCapture::Get().Clear();
  }
};

TEST_F(UpdateArgsTest, EverySwitchSetsItsField) {
  EXPECT_TRUE(CUpdateAgent::ParseArgs(
      u"-channel:nb01 -ver:1.0.0.1419 -exename:DovuVuzi -quitmsgid:2135 "
      u"-url:https://www.platform.test/ -prod:\"Kemo Play\""));
  EXPECT_EQ(CUpdateAgent::UpdateChannel.str(), "nb01");
  EXPECT_EQ(CUpdateAgent::UpdateVersion.str(), "1.0.0.1419");
  EXPECT_EQ(CUpdateAgent::UpdateExeName.str(), "DovuVuzi");
  EXPECT_EQ(CUpdateAgent::UpdateQuitMessage, 2135);
  EXPECT_EQ(CUpdateAgent::UpdateUrl.str(), "https://www.platform.test/");
  EXPECT_EQ(CUpdateAgent::UpdateProduct.str(), "Kemo Play");
  EXPECT_FALSE(LogCapture::Get().Contains("Update: Product Name Empty"));
}

// Each text lacks a required switch, spells a key in a different case, or is empty. All of them
// return false, keep channel and version empty, keep quit message 0 and log the empty-product
// line, so a partial parse keeps nothing.
TEST_F(UpdateArgsTest, AMissingKeyLeavesEveryFieldEmpty) {
  const char16_t* texts[] = {
      u"-channel:nb01 -ver:1.0 -exename:D -quitmsgid:2135 -url:u",  // no prod
      u"-channel:nb01 -ver:1.0 -exename:D -url:u -prod:Kemo",       // no quitmsgid
      u"-Channel:nb01 -ver:1.0 -exename:D -quitmsgid:1 -url:u -prod:K",  // case
      u"",
  };
  for (const char16_t* text : texts) {
    // The trace shows only the text's length, which is enough to tell the four cases apart.
    SCOPED_TRACE(jrn::base::StringW(text).GetLength());
    CUpdateAgent::ResetForTesting();
    LogCapture::Get().Clear();
    EXPECT_FALSE(CUpdateAgent::ParseArgs(text));
    EXPECT_TRUE(CUpdateAgent::UpdateChannel.IsEmpty());
    EXPECT_TRUE(CUpdateAgent::UpdateVersion.IsEmpty());
    EXPECT_EQ(CUpdateAgent::UpdateQuitMessage, 0);
    EXPECT_TRUE(LogCapture::Get().Contains("Update: Product Name Empty"));
  }
}

// Nothing is reset between cases because every parse sets quitmsgid again. The table shows that
// leading digits are taken: "12ab" gives 12, while "ab" and "" give 0.
TEST_F(UpdateArgsTest, QuitMessageTakesLeadingDigits) {
  const std::pair<const char16_t*, int> cases[] = {
      {u"2135", 2135}, {u"12ab", 12}, {u"ab", 0}, {u"", 0}};
  for (const auto& [value, expected] : cases) {
    CUpdateAgent::ParseArgs(jrn::base::StringW(
        u"-channel:c -ver:v -exename:e -url:u -prod:p -quitmsgid:") + value);
    EXPECT_EQ(CUpdateAgent::UpdateQuitMessage, expected);
  }
}

// The whole quoted text, blank and "-prod:Evil" included, becomes the channel without its quotes.
// The real -prod later in the line still decides the product.
TEST_F(UpdateArgsTest, AQuotedValueCannotCarryAnotherSwitch) {
  EXPECT_TRUE(CUpdateAgent::ParseArgs(
      u"-channel:\"nb01 -prod:Evil\" -ver:\"1.0\" -exename:\"D\" "
      u"-quitmsgid:2135 -url:\"u\" -prod:\"Kemo\""));
  EXPECT_EQ(CUpdateAgent::UpdateChannel.str(), "nb01 -prod:Evil");
  EXPECT_EQ(CUpdateAgent::UpdateProduct.str(), "Kemo");
}

}  // namespace
