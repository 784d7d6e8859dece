// Skin values, skin documents and the skin archive, fed good, malformed and
// hostile input.
#include <gtest/gtest.h>

#include <string>

#include "platform/kit/control_builder.h"
#include "platform/kit/menu.h"
#include "platform/kit/resources.h"
#include "platform/kit/skin_archive.h"
#include "platform/kit/skin_document.h"
#include "platform/kit/skin_values.h"
#include "tests/kit/zip_builder.h"

using namespace jrn::kit;

TEST(SkinValues, ColoursParseOrAreRefused) {
  // Eight hex digits are taken with or without '#', in either case, and six digits get an opaque
  // alpha ("#FFFFFF" gives 0xFFFFFFFF); seven or nine digits, non-hex letters and a sign are
  // refused.
  struct Case { const char* text; bool ok; uint32_t value; } cases[] = {
      {"#80000000", true, 0x80000000}, {"FF2E2E2E", true, 0xFF2E2E2E},
      {"#ff3A4551", true, 0xFF3A4551}, {"#FFFFFF", true, 0xFFFFFFFF},
      {"", false, 0}, {"#", false, 0}, {"#GG000000", false, 0},
      {"#800000000", false, 0}, {"#8000000", false, 0}, {"red", false, 0},
      {"#-1000000", false, 0}};
  for (const auto& c : cases) {
    // The sentinel shows that a refused text leaves the output untouched: v must still read
    // 0x12345678 afterwards.
    uint32_t v = 0x12345678;
    EXPECT_EQ(ParseColor(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 0x12345678u) << c.text;
  }
}

TEST(SkinValues, RectsSizesAndNumbers) {
  RECT r;
  // Four comma-separated integers fill left, top, right and bottom in that order.
  EXPECT_TRUE(ParseRect("4,4,6,6", &r));
  EXPECT_EQ(r, (RECT{4, 4, 6, 6}));
  // Spaces on either side of a number are accepted.
  EXPECT_TRUE(ParseRect(" 0, 0 ,0,50", &r));
  EXPECT_EQ(r.bottom, 50);
  // Refused: too few or too many fields, an empty field, non-digits, and a value beyond int.
  for (const char* bad : {"", "1,2,3", "1,2,3,4,5", "a,b,c,d", "1,,3,4", "99999999999,0,0,0"})
    EXPECT_FALSE(ParseRect(bad, &r)) << bad;
  SIZE s;
  EXPECT_TRUE(ParseSize("1400,850", &s));
  EXPECT_EQ(s.cx, 1400);
  // ParseSize needs exactly two numbers, so a single one fails.
  EXPECT_FALSE(ParseSize("1400", &s));
  int n;
  EXPECT_FALSE(ParseInt("12px", &n));
  // Trailing units are refused, and so is 2000000, so the accepted range ends below that value.
  EXPECT_FALSE(ParseInt("2000000", &n));
  // Found by fuzzing: one sign at most.
  for (const char* bad : {"+-5", "++5", "-+5", "+", "+ 5", "--5"})
    EXPECT_FALSE(ParseInt(bad, &n)) << bad;
  // One leading sign and surrounding spaces are allowed, and the sign is applied.
  struct Case { const char* text; int value; } good[] = {{"+5", 5}, {"-5", -5}, {" 7 ", 7}};
  for (const auto& c : good) {
    ASSERT_TRUE(ParseInt(c.text, &n)) << c.text;
    EXPECT_EQ(n, c.value) << c.text;
  }
}

TEST(SkinArchive, TheEmbeddedSkinHoldsTheLauncherFiles) {
  // FindResource returns an empty ResourceData for an unknown type and id pair, as the ZIPRES 202
  // check shows.
  ResourceData zip = FindResource(kSkinResourceType, IDR_SKIN_ZIP);
  ASSERT_FALSE(zip.empty());
  EXPECT_FALSE(FindResource(kIconResourceType, IDI_APP_ICON).empty());
  EXPECT_TRUE(FindResource("ZIPRES", 202).empty());
  std::string error;
  auto archive = SkinArchive::Open(zip.data, zip.size, &error);
  ASSERT_TRUE(archive) << error;
  // Both spellings of the GIF path must be found, so Contains treats backslash and slash alike.
  for (const char* name : {"main.xml", "tray_menu.xml", "custom_service.xml",
                           "image\\loading.gif", "image/loading.gif"})
    EXPECT_TRUE(archive->Contains(name)) << name;
  EXPECT_FALSE(archive->Contains("app.ico"));  // the icon is its own resource
}

TEST(SkinArchive, BrokenArchivesAreRefusedWithAReason) {
  std::string good = BuildZip({{"main.xml", std::string(4000, 'x')}});
  // Cutting the bytes in half drops the end of the archive, where the zip format keeps its central
  // directory.
  std::string truncated = good.substr(0, good.size() / 2);
  std::string corrupt = good;
  corrupt[60] ^= 0x55;  // inside the compressed data: CRC or inflate fails
  struct Case { const char* what; std::string bytes; } cases[] = {
      {"empty", ""}, {"not a zip", "hello, world"}, {"truncated", truncated},
      {"corrupt data", corrupt}, {"only a signature", std::string("PK\x05\x06", 4)}};
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(SkinArchive::Open(c.bytes.data(), c.bytes.size(), &error)) << c.what;
    // Each refusal must also fill error, so no case fails silently.
    EXPECT_FALSE(error.empty()) << c.what;
  }
  std::string error;
  auto archive = SkinArchive::Open(good.data(), good.size(), &error);
  ASSERT_TRUE(archive) << error;
  std::vector<uint8_t> bytes;
  // Read hands back the inflated bytes: all 4000 of them.
  EXPECT_TRUE(archive->Read("main.xml", &bytes));
  EXPECT_EQ(bytes.size(), 4000u);
}

TEST(SkinArchive, LongEntryNamesAreReadWhole) {
  // Lengths on both sides of 512 and far beyond it; each archive must still list exactly two
  // names, so a long name is neither cut short nor split into another entry.
  for (size_t length : {511u, 512u, 600u, 4000u}) {
    std::string long_name = "image/" + std::string(length, 'n') + ".gif";
    std::string zip = BuildZip({{long_name, "GIF89a"}, {"main.xml", "<Window/>"}});
    std::string error;
    auto archive = SkinArchive::Open(zip.data(), zip.size(), &error);
    ASSERT_TRUE(archive) << length << ": " << error;
    EXPECT_TRUE(archive->Contains(long_name)) << length;
    EXPECT_TRUE(archive->Contains("main.xml")) << length;
    EXPECT_EQ(archive->Names().size(), 2u) << length;
  }
}

TEST(SkinArchive, AHugeEntryIsRefusedBeforeItIsInflated) {
  // One byte over kMaxEntrySize; the error has to say "too large", and the refusal comes from the
  // declared size rather than from inflating.
  std::string bomb = BuildZip({{"bomb.xml", std::string(SkinArchive::kMaxEntrySize + 1, 0)}});
  std::string error;
  EXPECT_FALSE(SkinArchive::Open(bomb.data(), bomb.size(), &error));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

// Found by fuzzing: directory entries that all point at one small
// compressed entry inflated it again and again.
TEST(SkinArchive, SharedEntryDataAndLargeTotalsAreRefused) {
  // 8 MiB of zeros compresses to a few KiB, which the extra directory entries then reuse.
  std::string one = BuildZip({{"a.xml", std::string(8u << 20, 0)}});
  std::string shared = AddSharedDirectoryEntries(one, 20);
  // The archive stays under 64 KiB, so only the shared-data check, not the file size, can refuse
  // it.
  ASSERT_LT(shared.size(), 64u << 10);
  std::string error;
  EXPECT_FALSE(SkinArchive::Open(shared.data(), shared.size(), &error));
  EXPECT_NE(error.find("share"), std::string::npos) << error;

  // Each entry sits exactly at the per-entry limit and passes that check; three of them together
  // exceed the total, and the error names "in total".
  const std::string big(SkinArchive::kMaxEntrySize, 0);
  std::string three = BuildZip({{"1.xml", big}, {"2.xml", big}, {"3.xml", big}});
  EXPECT_FALSE(SkinArchive::Open(three.data(), three.size(), &error));
  EXPECT_NE(error.find("in total"), std::string::npos) << error;

  // One full entry plus 9 bytes is accepted, so the total limit lies at or above kMaxEntrySize + 9
  // and below 3 * kMaxEntrySize.
  std::string two = BuildZip({{"1.xml", big}, {"2.xml", "<Window/>"}});
  EXPECT_TRUE(SkinArchive::Open(two.data(), two.size(), &error)) << error;
}

TEST(SkinDocument, MainSkinCarriesItsTableValues) {
  auto archive = SkinArchive::Open(FindResource(kSkinResourceType, IDR_SKIN_ZIP).data,
                                   FindResource(kSkinResourceType, IDR_SKIN_ZIP).size, nullptr);
  ASSERT_TRUE(archive);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(archive->Read("main.xml", &bytes));
  SkinDocument doc;
  std::string error;
  // The archive bytes are copied into a std::string because ParseSkinDocument parses text.
  ASSERT_TRUE(ParseSkinDocument(std::string(bytes.begin(), bytes.end()), &doc, &error)) << error;
  EXPECT_EQ(doc.size.cx, 1400);
  EXPECT_EQ(doc.min_size.cy, 850);
  EXPECT_EQ(doc.size_box, (RECT{4, 4, 6, 6}));
  EXPECT_EQ(doc.caption, (RECT{0, 0, 0, 50}));
  EXPECT_EQ(doc.dpi_mode, "system");
  // DefaultFont and Font(1) look fonts up by their id in the document's font list.
  EXPECT_EQ(doc.DefaultFont().name, "微软雅黑");
  EXPECT_EQ(doc.Font(1).size, 14);
  EXPECT_EQ(doc.root.tag, "VerticalLayout");
  ASSERT_EQ(doc.root.children.size(), 1u);
  // Attribute gives a null result for an absent attribute (see the bkcolor check below), so this
  // dereference relies on the name being present.
  EXPECT_EQ(*doc.root.children[0].Attribute("name"), "webMain");
}

namespace {

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in void functions; after
// a failed read the caller receives a default document and its own checks fail.
SkinDocument EmbeddedSkin(const char* file) {
  ResourceData zip = FindResource(kSkinResourceType, IDR_SKIN_ZIP);
  auto archive = SkinArchive::Open(zip.data, zip.size, nullptr);
  std::vector<uint8_t> bytes;
  SkinDocument doc;
  std::string error;
  EXPECT_TRUE(archive && archive->Read(file, &bytes)) << file;
  EXPECT_TRUE(ParseSkinDocument(std::string(bytes.begin(), bytes.end()), &doc, &error))
      << file << ": " << error;
  return doc;
}

}  // namespace

TEST(SkinDocument, TrayMenuSkinCarriesItsTableValues) {
  SkinDocument doc = EmbeddedSkin("tray_menu.xml");
  EXPECT_EQ(doc.size.cx, 82);
  EXPECT_EQ(doc.size.cy, 63);
  // Without a caption attribute, the caption stays an empty RECT.
  EXPECT_EQ(doc.caption, RECT{});
  EXPECT_TRUE(doc.show_shadow);
  FontSpec font = doc.DefaultFont();
  EXPECT_EQ(font.id, 0);
  EXPECT_EQ(font.name, "微软雅黑");
  EXPECT_EQ(font.size, 14);
  EXPECT_FALSE(font.bold);
  EXPECT_FALSE(font.italic);
  std::string error;
  // BuildControls turns the node tree into control objects; for this skin the root must come out
  // as a Menu.
  auto root = BuildControls(doc.root, nullptr, &error);
  auto* menu = dynamic_cast<Menu*>(root.get());
  ASSERT_TRUE(menu) << error;
  EXPECT_EQ(menu->GetName(), "MenuRoot");
  EXPECT_EQ(menu->GetBkColor(), 0xFF2E2E2Eu);
  // Border and inset are checked as raw attribute text on the node, not on the built control.
  EXPECT_EQ(*doc.root.Attribute("bordersize"), "1");
  EXPECT_EQ(*doc.root.Attribute("bordercolor"), "#ff3A4551");
  EXPECT_EQ(*doc.root.Attribute("inset"), "1,1,1,1");
  const Menu::ItemStyle& style = menu->item_style();
  EXPECT_EQ(style.font, 0);
  EXPECT_EQ(style.text, 0xFF9CA2B0u);
  EXPECT_EQ(style.hot_text, 0xFFE2E3E7u);
  EXPECT_EQ(style.selected_text, 0xFFE2E3E7u);
  EXPECT_EQ(style.disabled_text, 0xFF666F81u);
  EXPECT_EQ(style.hot_bk, 0xFF2E2E2Eu);
  EXPECT_EQ(style.selected_bk, 0xFF2E2E2Eu);
  EXPECT_EQ(style.disabled_bk, 0xFF2E2E2Eu);
  ASSERT_EQ(menu->GetCount(), 3);
  // The middle row is the separator: one pixel high, with empty name and text. All three rows are
  // 70 wide.
  struct Item { const char* name; const char* text; int height; bool line; } items[] = {
      {"menuOpen", "打开", 30, false}, {"", "", 1, true}, {"menuExit", "退出", 30, false}};
  for (int i = 0; i < 3; ++i) {
    auto* item = dynamic_cast<MenuElement*>(menu->GetItemAt(i));
    ASSERT_TRUE(item) << i;
    EXPECT_EQ(item->GetName(), items[i].name) << i;
    EXPECT_EQ(item->GetText(), items[i].text) << i;
    EXPECT_EQ(item->fixed_width(), 70) << i;
    EXPECT_EQ(item->fixed_height(), items[i].height) << i;
    EXPECT_EQ(item->IsLine(), items[i].line) << i;
    // Node i must match item i, so the menu's items are expected in document order.
    const SkinNode& node = doc.root.children[static_cast<size_t>(i)];
    if (items[i].line) {
      EXPECT_EQ(*node.Attribute("linepadding"), "8,0,8,0");
      EXPECT_EQ(*node.Attribute("linecolor"), "#FF373B43");
    } else {
      EXPECT_EQ(*node.Attribute("align"), "left") << i;
      EXPECT_EQ(*node.Attribute("textpadding"), "8,0,0,0") << i;
    }
  }
}

TEST(SkinDocument, CustomServiceSkinCarriesItsTableValues) {
  SkinDocument doc = EmbeddedSkin("custom_service.xml");
  // Size, minimum and maximum are all 842 x 612, which makes the window fixed-size.
  for (SIZE s : {doc.size, doc.min_size, doc.max_size}) {
    EXPECT_EQ(s.cx, 842);
    EXPECT_EQ(s.cy, 612);
  }
  EXPECT_EQ(doc.caption, RECT{});
  EXPECT_EQ(doc.size_box, RECT{});
  EXPECT_EQ(doc.dpi_mode, "system");
  EXPECT_EQ(doc.DefaultFont().name, "微软雅黑");
  EXPECT_EQ(doc.DefaultFont().size, 12);
  EXPECT_EQ(doc.Font(1).name, "微软雅黑");
  EXPECT_EQ(doc.Font(1).size, 14);
  EXPECT_EQ(doc.root.tag, "VerticalLayout");
  EXPECT_EQ(*doc.root.Attribute("bordersize"), "1");
  EXPECT_EQ(*doc.root.Attribute("bordercolor"), "#80000000");
  EXPECT_EQ(*doc.root.Attribute("inset"), "1,1,1,1");
  // An absent attribute reads as null, not as an empty string.
  EXPECT_FALSE(doc.root.Attribute("bkcolor"));
  ASSERT_EQ(doc.root.children.size(), 1u);
  const SkinNode& tab = doc.root.children[0];
  EXPECT_EQ(*tab.Attribute("name"), "webtab");
  EXPECT_EQ(*tab.Attribute("bkcolor"), "#FFFFFFFF");
  EXPECT_EQ(*tab.Attribute("childalign"), "center");
  EXPECT_EQ(*tab.Attribute("childvalign"), "vcenter");
  ASSERT_EQ(tab.children.size(), 2u);
  EXPECT_EQ(tab.children[0].tag, "GifAnim");
  EXPECT_EQ(*tab.children[0].Attribute("name"), "loading");
  // The backslash path is kept exactly as written in the skin.
  EXPECT_EQ(*tab.children[0].Attribute("bkimage"), "image\\loading.gif");
  EXPECT_EQ(*tab.children[0].Attribute("padding"), "0,0,0,10");
  EXPECT_EQ(tab.children[1].tag, "PlaceHolder");
  EXPECT_EQ(*tab.children[1].Attribute("name"), "webOrder");
}

TEST(SkinDocument, MalformedAndHostileSkinsGiveAClearError) {
  // 100 nested layouts and 3000 siblings; each has to hit a parser limit, whose error contains
  // "deep" or "too many".
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "<VerticalLayout>";
  for (int i = 0; i < 100; ++i) deep += "</VerticalLayout>";
  std::string wide = "<VerticalLayout>";
  for (int i = 0; i < 3000; ++i) wide += "<Control/>";
  wide += "</VerticalLayout>";
  // expect is a substring that the error must contain; nullptr marks the entity case, which is
  // judged by its result instead.
  struct Case { const char* what; std::string xml; const char* expect; } cases[] = {
      {"empty", "", "well-formed"},
      {"not xml", "\x01\x02\xff<<", "well-formed"},
      {"unclosed", "<Window><VerticalLayout>", "well-formed"},
      {"wrong top", "<Menu/>", "<Window>"},
      {"no root", "<Window size=\"1,1\"/>", "no root"},
      {"two roots", "<Window><Control/><Control/></Window>", "more than one"},
      {"bad size", "<Window size=\"wide\"><Control/></Window>", "size"},
      {"negative size", "<Window size=\"-5,10\"><Control/></Window>", "negative"},
      {"bad font", "<Window><Font size=\"0\"/><Control/></Window>", "Font"},
      {"too deep", "<Window>" + deep + "</Window>", "deep"},
      {"too wide", "<Window>" + wide + "</Window>", "too many"},
      {"entity bomb",
       "<!DOCTYPE Window [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
       "<Window><Label text=\"&b;&b;&b;\"/></Window>", nullptr},
  };
  for (const auto& c : cases) {
    SkinDocument doc;
    std::string error;
    bool ok = ParseSkinDocument(c.xml, &doc, &error);
    if (!c.expect) {
      // Entities are not expanded: the document is either refused or
      // holds the text unexpanded, never a blown-up string.
      if (ok) EXPECT_LT(doc.root.Attribute("text")->size(), 64u);
      continue;
    }
    EXPECT_FALSE(ok) << c.what;
    EXPECT_NE(error.find(c.expect), std::string::npos) << c.what << ": " << error;
  }
}

TEST(ControlBuilder, UnknownTagsAndBadAttributesAreNamed) {
  struct Case { const char* xml; const char* expect; } cases[] = {
      {"<Window><Blink/></Window>", "unknown control <Blink>"},
      {"<Window><Control bkcolor=\"#zz\"/></Window>", "bkcolor"},
      {"<Window><Control><Control/></Control></Window>", "cannot hold"},
      {"<Window><VerticalLayout childalign=\"diagonal\"/></Window>", "childalign"},
  };
  for (const auto& c : cases) {
    SkinDocument doc;
    // Each document parses; the failure has to come from BuildControls, and ParseSkinDocument
    // accepts a null error pointer.
    ASSERT_TRUE(ParseSkinDocument(c.xml, &doc, nullptr)) << c.xml;
    std::string error;
    // A plain Control may not have children, while the layouts may.
    EXPECT_FALSE(BuildControls(doc.root, nullptr, &error)) << c.xml;
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
}

TEST(Layout, VerticalLayoutHonoursInsetPaddingAndCentring) {
  SkinDocument doc;
  ASSERT_TRUE(ParseSkinDocument(
      "<Window><VerticalLayout inset=\"1,1,1,1\" childalign=\"center\" childvalign=\"vcenter\">"
      "<Control name=\"gif\" width=\"658\" height=\"457\" padding=\"0,0,0,10\"/>"
      "<Control name=\"web\" visible=\"false\"/></VerticalLayout></Window>",
      &doc, nullptr));
  auto root = BuildControls(doc.root, nullptr, nullptr);
  ASSERT_TRUE(root);
  // SetPos lays the children out inside the given rectangle.
  root->SetPos(RECT{0, 0, 842, 612});
  // 842-2 wide, 612-2 high; 467 taken (with the padding), centred.
  EXPECT_EQ(root->FindByName("gif")->GetPos(), (RECT{92, 72, 750, 529}));
  root->FindByName("gif")->SetVisible(false);
  root->FindByName("web")->SetVisible(true);
  root->SetPos(RECT{0, 0, 842, 612});
  // With no width or height set, the web control fills the whole inset area.
  EXPECT_EQ(root->FindByName("web")->GetPos(), (RECT{1, 1, 841, 611}));
}
