// The browser side of the bridge's messages: parsing what a renderer sends
// (any list at all) and building native-to-page calls.
#include "easy_cef/src/bridge_messages.h"

#include <gtest/gtest.h>

#include "easy_cef/src/process_message_names.h"
#include "easy_cef/src/variant_conversion.h"

namespace jrn::easy_cef {
namespace {

using engine::ListValue;
using engine::ProcessMessage;
using engine::Value;
using platform::VARIANT;

// Wraps a list as the arguments of a renderer-to-browser JS call message, so each case below
// differs only in its argument list.
engine::ProcessMessagePtr JsCall(const ListValue& args) {
  auto message = ProcessMessage::Create(RENDER_2_BROWSER_JS_CALL_CPP_MSG);
  *message->GetArgumentList() = args;
  return message;
}

TEST(BridgeBrowserMessagesTest, MalformedJsCallsReachNobody) {
  // Five lists the parser must refuse: empty, an int where the name goes, the name with nothing
  // after it, the name in lower case, and a nested list where the name goes; each keeps
  // "close_page" after it where it can, so only the fault at position 0 differs.
  std::vector<ListValue> lists(5);
  lists[1].SetInt(0, 1);
  lists[1].SetString(1, "close_page");
  lists[2].SetString(0, "JSNotifyCppFunc");  // no arguments at all
  lists[3].SetString(0, "jsnotifycppfunc");
  lists[3].SetString(1, "close_page");
  lists[4].Set(0, Value::List(ListValue()));
  lists[4].SetString(1, "close_page");
  for (size_t i = 0; i < lists.size(); ++i) {
    JsNotifyCall call;
    EXPECT_FALSE(ParseJsCallMessage(*JsCall(lists[i]), &call)) << i;
  }
  ListValue good;
  good.SetString(0, "JSNotifyCppFunc");
  good.SetString(1, "close_page");
  // A well-formed list under the context-created name is refused too, so parsing checks the
  // message name and not only the arguments.
  auto renamed = ProcessMessage::Create(RENDER_2_BROWSER_CONTEXT_CREATED_MSG);
  *renamed->GetArgumentList() = good;
  JsNotifyCall call;
  EXPECT_FALSE(ParseJsCallMessage(*renamed, &call));
}

TEST(BridgeBrowserMessagesTest, UnexpectedValueTypesBecomeEmptyVariants) {
  ListValue args;
  args.SetString(0, "JSNotifyCppFunc");
  args.Set(1, Value::Binary({0xFF}));
  ListValue nested;
  nested.SetString(0, "deep");
  args.Set(2, Value::List(nested));
  args.Set(3, Value::Dictionary(engine::DictionaryValue()));
  args.Set(4, Value::Binary({}));
  args.SetNull(5);
  args.SetString(6, std::string("a\0b", 3));
  JsNotifyCall call;
  // Position 1 is binary, so `first` reads as an empty string; positions 2 to 6 fill `rest`, which
  // gives five entries: list, dictionary, empty binary and null as VT_EMPTY, and the string with
  // an embedded NUL as VT_BSTR.
  ASSERT_TRUE(ParseJsCallMessage(*JsCall(args), &call));
  EXPECT_EQ(call.first, "");
  ASSERT_EQ(call.rest.size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(call.rest[i].vt, platform::VT_EMPTY) << i;
  EXPECT_EQ(call.rest[4].vt, platform::VT_BSTR);
}

TEST(BridgeBrowserMessagesTest, ContextCreatedReadsDefaultsFromMistypedLists) {
  struct Case {
    ListValue args;
    std::string url;
    int32_t frame_id;
  };
  // Cases 1 and 2 keep the vector's value-initialised url "" and frame_id 0, which is what
  // mistyped or missing positions must read as while parsing still succeeds.
  std::vector<Case> cases(3);
  cases[0].args.SetString(0, "http://127.0.0.1/a.html");
  cases[0].args.SetInt(1, -77);
  cases[0].url = "http://127.0.0.1/a.html";
  cases[0].frame_id = -77;
  cases[1].args.SetInt(0, 5);
  cases[1].args.SetString(1, "12");
  cases[2].args.SetDouble(1, 3.0);
  for (size_t i = 0; i < cases.size(); ++i) {
    auto message = ProcessMessage::Create(RENDER_2_BROWSER_CONTEXT_CREATED_MSG);
    *message->GetArgumentList() = cases[i].args;
    ContextCreated created;
    ASSERT_TRUE(ParseContextCreatedMessage(*message, &created)) << i;
    EXPECT_EQ(created.url, cases[i].url) << i;
    EXPECT_EQ(created.frame_id, cases[i].frame_id) << i;
  }
  ContextCreated created;
  // A message with the JS-call name is refused as a context-created message.
  EXPECT_FALSE(ParseContextCreatedMessage(*JsCall(ListValue()), &created));
}

TEST(BridgeBrowserMessagesTest, VariantsBecomeListValuesAfterTheName) {
  VARIANT int_variant;
  int_variant.vt = platform::VT_INT;
  int_variant.intVal = -9;
  VARIANT uint_variant;
  uint_variant.vt = platform::VT_UINT;
  uint_variant.uintVal = 5;
  VARIANT null_bstr;
  null_bstr.vt = platform::VT_BSTR;
  VARIANT bool_variant;
  bool_variant.vt = platform::VT_BOOL;
  bool_variant.boolVal = -1;  // VARIANT_TRUE
  // Each variant lands at its index plus one, after the name, so eight variants make nine entries;
  // a VT_UINT of 5 reads back as int 5.
  platform::VariantList variants = {VARIANT::I4(1), int_variant, uint_variant,
                                    VARIANT::R8(0.25), VARIANT::Bstr(u"ü"), null_bstr,
                                    bool_variant, VARIANT::Bool(false)};
  auto message = BuildCppCallJsMessage("cpp2js_notify_x", &variants);
  const ListValue& args = message->args();
  EXPECT_EQ(message->GetName(), BROWSER_2_RENDER_CPP_CALL_JS_MSG);
  ASSERT_EQ(args.GetSize(), 9u);
  EXPECT_EQ(args.GetString(0), "cpp2js_notify_x");
  EXPECT_EQ(args.GetInt(1), 1);
  EXPECT_EQ(args.GetInt(2), -9);
  EXPECT_EQ(args.GetInt(3), 5);
  EXPECT_EQ(args.GetDouble(4), 0.25);
  EXPECT_EQ(args.GetString(5), "ü");
  EXPECT_EQ(args.GetType(6), engine::VTYPE_STRING);
  // The BSTR variant given no string becomes an empty string value, still typed as a string.
  EXPECT_EQ(args.GetString(6), "");
  EXPECT_EQ(args.GetType(7), engine::VTYPE_BOOL);
  EXPECT_TRUE(args.GetBool(7));
  EXPECT_FALSE(args.GetBool(8));
}

TEST(BridgeBrowserMessagesTest, UnconvertibleVariantsLeaveTheirPositionUnset) {
  // Positions follow the variant index plus one: the first Date cannot convert and leaves a null
  // at 1, while I4(2) keeps position 2. The empty VARIANT and the second Date would take 3 and 4
  // but set nothing, so the list ends at 3.
  platform::VariantList variants = {VARIANT::Date(1.0), VARIANT::I4(2), VARIANT(),
                                    VARIANT::Date(3.0)};
  auto message = BuildCppCallJsMessage("f", &variants);
  const ListValue& args = message->args();
  ASSERT_EQ(args.GetSize(), 3u) << "trailing unset positions add nothing";
  EXPECT_EQ(args.GetType(1), engine::VTYPE_NULL);
  EXPECT_EQ(args.GetInt(2), 2);
}

TEST(BridgeBrowserMessagesTest, AnEmptyListSendsOnlyTheName) {
  platform::VariantList none;
  // An empty list and a null pointer give the same result, the name alone.
  EXPECT_EQ(BuildCppCallJsMessage("f", &none)->args().GetSize(), 1u);
  EXPECT_EQ(BuildCppCallJsMessage("f", nullptr)->args().GetSize(), 1u);
}

}  // namespace
}  // namespace jrn::easy_cef
