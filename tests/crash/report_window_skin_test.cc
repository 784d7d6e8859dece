// The reporter's skin as the kit builds it: the text box and check boxes it
// needs, their input rules fed odd and hostile text, and the places of the
// controls the end-to-end test clicks.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/kit/button.h"
#include "platform/kit/check_box.h"
#include "platform/kit/control_builder.h"
#include "platform/kit/skin_document.h"
#include "platform/kit/text_entry.h"

namespace {

using namespace jrn::kit;

// Parses |xml| and builds its controls. On a parse or build failure it returns nullptr and leaves
// the reason in |error| when one is given.
std::unique_ptr<Control> Build(const std::string& xml, std::string* error = nullptr) {
  SkinDocument doc;
  if (!ParseSkinDocument(xml, &doc, error)) return nullptr;
  return BuildControls(doc.root, nullptr, error);
}

// Reads the skin from the source tree. The places checked here must match the e2e test's
// constants: send at x 366, y 286, 110 by 32, ends at 476, 318.
TEST(ReportWindowSkinTest, TheSkinBuildsWithItsControlsWhereTheTestsClick) {
  std::ifstream file(std::string(JRN_SOURCE_DIR) + "/BugReport/program/skin/report.xml");
  std::stringstream xml;
  xml << file.rdbuf();
  SkinDocument doc;
  std::string error;
  ASSERT_TRUE(ParseSkinDocument(xml.str(), &doc, &error)) << error;
  auto root = BuildControls(doc.root, nullptr, &error);
  ASSERT_TRUE(root) << error;
  // Laying out the root at the skin's own size is what gives the children the places checked
  // below.
  root->SetPos(RECT{0, 0, doc.size.cx, doc.size.cy});
  auto* comment = dynamic_cast<TextEntry*>(root->FindByName("comment"));
  auto* restart = dynamic_cast<CheckBox*>(root->FindByName("restart"));
  auto* always = dynamic_cast<CheckBox*>(root->FindByName("always_send"));
  auto* send = dynamic_cast<Button*>(root->FindByName("send"));
  ASSERT_TRUE(comment && restart && always && send);
  // The defaults the e2e test relies on: "Restart" starts checked and "always send" starts
  // unchecked.
  EXPECT_TRUE(restart->IsChecked());
  EXPECT_FALSE(always->IsChecked());
  EXPECT_TRUE(comment->IsMultiline());
  // tests/e2e/crash_report_test.cc clicks these.
  EXPECT_EQ(send->GetPos(), (RECT{366, 286, 476, 318}));
  // The e2e test clicks (60, 209), which falls inside this row.
  EXPECT_EQ(restart->GetPos(), (RECT{24, 198, 476, 220}));
  EXPECT_EQ(comment->GetPos(), (RECT{24, 118, 476, 190}));
}

TEST(ReportWindowSkinTest, TheTextBoxTakesWholeCharactersUpToItsLimit) {
  // Two boxes with the same 8-byte limit; only the second is multiline.
  auto root = Build("<Window><VerticalLayout><Edit name=\"one\" maxchar=\"8\"/>"
                    "<Edit name=\"many\" multiline=\"true\" maxchar=\"8\"/></VerticalLayout></Window>");
  ASSERT_TRUE(root);
  auto* one = dynamic_cast<TextEntry*>(root->FindByName("one"));
  auto* many = dynamic_cast<TextEntry*>(root->FindByName("many"));
  ASSERT_TRUE(one && many);
  struct Case {
    const char* what;
    std::string typed;
    std::string single_line;
    std::string multi_line;
  } cases[] = {
      {"plain", "abc", "abc", "abc"},
      {"line break", "a\r\nb", "ab", "a\nb"},
      {"control characters", std::string("a\x01\x1b") + "b", "ab", "ab"},
      // Three bytes each: the third would pass the limit of 8 bytes.
      {"not cut inside a character", "\xe5\xb4\xa9\xe6\xba\x83\xe4\xba\x86", "\xe5\xb4\xa9\xe6\xba\x83",
       "\xe5\xb4\xa9\xe6\xba\x83"},
      {"broken UTF-8 ends the input", "ab\xff" "cd", "ab", "ab"},
      {"a lone lead byte at the end", "ab\xe5", "ab", "ab"},
      {"over the limit", "0123456789", "01234567", "01234567"},
  };
  // Both boxes are emptied before each case, so every expected text is what a single InsertText
  // leaves.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    one->SetText("");
    many->SetText("");
    one->InsertText(c.typed);
    many->InsertText(c.typed);
    // A single-line box drops CR and LF. A multiline box turns CRLF into LF, so "a\r\nb" gives
    // "ab" and "a\nb". Input stops at the first invalid byte, and a character is kept only if all
    // of its bytes fit: 9 bytes of three-byte characters keep 6.
    EXPECT_EQ(one->GetText(), c.single_line);
    EXPECT_EQ(many->GetText(), c.multi_line);
  }
  // Backspace removes a whole character.
  one->SetText("a\xe5\xb4\xa9");
  // One backspace removes all three bytes of the last character, leaving "a". The extra call on
  // the empty box leaves it empty.
  one->DeleteBackward();
  EXPECT_EQ(one->GetText(), "a");
  one->DeleteBackward();
  one->DeleteBackward();
  EXPECT_EQ(one->GetText(), "");
}

TEST(ReportWindowSkinTest, BadTextBoxAndCheckBoxAttributesAreNamed) {
  struct Case {
    const char* xml;
    const char* expect;
  } cases[] = {
      {"<Window><Edit maxchar=\"0\"/></Window>", "maxchar"},
      {"<Window><Edit maxchar=\"many\"/></Window>", "maxchar"},
      {"<Window><Edit prompttextcolor=\"#zz\"/></Window>", "prompttextcolor"},
      {"<Window><CheckBox selected=\"yes\"/></Window>", "selected"},
      {"<Window><CheckBox boxcolor=\"blue\"/></Window>", "boxcolor"},
  };
  // Each bad attribute, including a zero maxchar, must make the build fail, and the error must
  // name the attribute.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Build(c.xml, &error)) << c.xml;
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
}

}  // namespace
