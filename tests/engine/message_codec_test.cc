// Process messages through GVariant and back, and whatever a peer might
// send instead.
#include "platform/engine/webkit/codec/message_codec.h"

#include <gtest/gtest.h>

namespace jrn::engine {
namespace {

ListValue RoundTrip(const ListValue& list) {
  GVariant* v = g_variant_ref_sink(EncodeList(list));
  // Through the wire form, as WebKit's IPC carries it.
  GBytes* bytes = g_variant_get_data_as_bytes(v);
  GVariant* received = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE("av"), bytes, FALSE));
  ListValue out = DecodeList(received);
  g_variant_unref(received);
  g_bytes_unref(bytes);
  g_variant_unref(v);
  return out;
}

TEST(MessageCodecTest, EveryValueTypeSurvivesTheTrip) {
  ListValue list;
  list.SetString(0, "JSNotifyCppFunc");
  list.SetBool(1, true);
  list.SetInt(2, -2147483647 - 1);
  list.SetDouble(3, 4294967295.0);
  list.SetNull(4);
  list.Set(5, Value::Binary({0, 1, 255}));
  DictionaryValue dict;
  dict.Set("k", Value::String("中文"));
  ListValue inner;
  inner.SetInt(0, 1);
  dict.Set("l", Value::List(inner));
  list.Set(6, Value::Dictionary(dict));
  list.SetString(8, "");
  EXPECT_EQ(RoundTrip(list), list);
}

TEST(MessageCodecTest, InvalidUtf8IsRepairedNotRefused) {
  ListValue list;
  list.SetString(0, std::string("a\xff" "b"));
  ListValue out = RoundTrip(list);
  ASSERT_EQ(out.GetType(0), VTYPE_STRING);
  EXPECT_TRUE(g_utf8_validate(out.GetString(0).c_str(), -1, nullptr));
  EXPECT_EQ(out.GetString(0).front(), 'a');
  EXPECT_EQ(out.GetString(0).back(), 'b');
}

TEST(MessageCodecTest, ParametersOfAnotherShapeGiveAnEmptyList) {
  GVariant* cases[] = {
      nullptr,
      g_variant_new_string("JSNotifyCppFunc"),
      g_variant_new("(si)", "a", 1),
      g_variant_new("as", nullptr),
  };
  for (GVariant* v : cases) {
    if (v) g_variant_ref_sink(v);
    EXPECT_TRUE(DecodeList(v).empty());
    if (v) g_variant_unref(v);
  }
}

TEST(MessageCodecTest, ElementsOfUnknownTypesBecomeNull) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("av"));
  g_variant_builder_add(&b, "v", g_variant_new_uint64(1ull << 40));
  g_variant_builder_add(&b, "v", g_variant_new("(ii)", 1, 2));
  g_variant_builder_add(&b, "v", g_variant_new_int16(3));
  g_variant_builder_add(&b, "v", g_variant_new_string("ok"));
  g_variant_builder_add(&b, "v", g_variant_new_objv(nullptr, 0));
  GVariant* v = g_variant_ref_sink(g_variant_builder_end(&b));
  ListValue list = DecodeList(v);
  g_variant_unref(v);
  ASSERT_EQ(list.GetSize(), 5u);
  EXPECT_EQ(list.GetType(0), VTYPE_NULL);
  EXPECT_EQ(list.GetType(1), VTYPE_NULL);
  EXPECT_EQ(list.GetType(2), VTYPE_NULL);
  EXPECT_EQ(list.GetString(3), "ok");
  EXPECT_EQ(list.GetType(4), VTYPE_NULL);
}

TEST(MessageCodecTest, NestingBeyondTheLimitIsCutToNull) {
  GVariant* v = g_variant_new_int32(1);
  for (int i = 0; i < kMaxValueDepth + 20; ++i) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&b, "v", v);
    v = g_variant_builder_end(&b);
  }
  g_variant_ref_sink(v);
  ListValue list = DecodeList(v);
  g_variant_unref(v);
  int depth = 0;
  const Value* cur = &list.Get(0);
  while (cur->type() == VTYPE_LIST) {
    ++depth;
    cur = &cur->GetList().Get(0);
  }
  EXPECT_EQ(cur->type(), VTYPE_NULL);
  EXPECT_LE(depth, kMaxValueDepth);
}

TEST(MessageCodecTest, GarbageBytesDecodeToADefinedList) {
  const unsigned char junk[] = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01, 0x76, 0x28, 0x29, 0x00};
  GVariant* v = g_variant_ref_sink(
      g_variant_new_from_data(G_VARIANT_TYPE("av"), junk, sizeof(junk), FALSE, nullptr, nullptr));
  ListValue list = DecodeList(v);
  for (size_t i = 0; i < list.GetSize(); ++i) EXPECT_NE(list.GetType(i), VTYPE_INVALID);
  g_variant_unref(v);
}

}  // namespace
}  // namespace jrn::engine
