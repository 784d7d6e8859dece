#include "platform/engine/value.h"

#include <gtest/gtest.h>

namespace jrn::engine {
namespace {

TEST(ListValueTest, SettingPastTheEndFillsTheGapWithNulls) {
  ListValue list;
  list.SetInt(3, 7);
  ASSERT_EQ(list.GetSize(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(list.GetType(i), VTYPE_NULL) << i;
  EXPECT_EQ(list.GetInt(3), 7);
}

TEST(ListValueTest, PositionsBeyondTheEndAreInvalidAndReadAsZeroValues) {
  ListValue list;
  list.SetString(0, "x");
  EXPECT_EQ(list.GetType(1), VTYPE_INVALID);
  EXPECT_EQ(list.GetString(5), "");
  EXPECT_EQ(list.GetInt(5), 0);
}

TEST(ListValueTest, GettersOfAnotherTypeGiveZeroValues) {
  ListValue list;
  list.SetString(0, "12");
  list.SetInt(1, 12);
  EXPECT_EQ(list.GetInt(0), 0);
  EXPECT_EQ(list.GetDouble(1), 0.0);
  EXPECT_EQ(list.GetString(1), "");
  EXPECT_FALSE(list.GetBool(1));
}

TEST(ValueTest, CopiesOfNestedValuesAreDeep) {
  ListValue inner;
  inner.SetInt(0, 1);
  DictionaryValue dict;
  dict.Set("list", Value::List(inner));
  Value original = Value::Dictionary(dict);
  Value copy = original;
  EXPECT_EQ(copy, original);
  DictionaryValue changed = copy.GetDictionary();
  changed.Set("list", Value::Int(2));
  EXPECT_EQ(original.GetDictionary().members().at("list").GetList().GetInt(0), 1);
}

}  // namespace
}  // namespace jrn::engine
