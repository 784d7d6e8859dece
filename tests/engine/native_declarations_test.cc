#include "platform/engine/native_declarations.h"

#include <gtest/gtest.h>

namespace jrn::engine {
namespace {

TEST(NativeDeclarationsTest, EachDeclarationBecomesALocalFromTheHolder) {
  std::vector<std::string> natives;
  std::string out = ResolveNativeDeclarations(
      "f = function() { native function Foo(); return Foo(); };", &natives);
  EXPECT_EQ(out, "f = function() { var Foo = __jrn_native__.Foo; return Foo(); };");
  EXPECT_EQ(natives, std::vector<std::string>{"Foo"});
}

TEST(NativeDeclarationsTest, NamesAreListedOnceInOrderOfFirstDeclaration) {
  std::vector<std::string> natives;
  ResolveNativeDeclarations(
      "native function B();native  function\tA( );native function B();", &natives);
  EXPECT_EQ(natives, (std::vector<std::string>{"B", "A"}));
}

TEST(NativeDeclarationsTest, TextWithoutDeclarationsIsUnchanged) {
  std::vector<std::string> natives;
  const std::string code = "var native = 1; function x() {}";
  EXPECT_EQ(ResolveNativeDeclarations(code, &natives), code);
  EXPECT_TRUE(natives.empty());
}

TEST(NativeDeclarationsTest, MalformedDeclarationsAreLeftAsWritten) {
  std::vector<std::string> natives;
  const std::string code = "native function 9x(); native function y(a); native function z()";
  EXPECT_EQ(ResolveNativeDeclarations(code, &natives), code);
  EXPECT_TRUE(natives.empty());
}

}  // namespace
}  // namespace jrn::engine
