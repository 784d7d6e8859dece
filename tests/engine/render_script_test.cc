#include "easy_cef/src/render_script.h"

#include <gtest/gtest.h>

namespace jrn::easy_cef {
namespace {

TEST(RenderScriptTest, DefaultScriptIsThePiecesBackToBack) {
  EXPECT_EQ(BuildRenderScript(""),
            "var KemoApp;if( !KemoApp )   KemoApp = {};(function() {   "
            "KemoApp.RegisterCppNotifyCppFunc = function(name,callback) {       "
            "native function RegisterCppNotifyCppFunc();       "
            "return RegisterCppNotifyCppFunc(name, callback);   };   "
            "KemoApp.JSNotifyCppFunc = function() {       native function JSNotifyCppFunc();       "
            "return JSNotifyCppFunc.apply(this, Array.prototype.slice.call(arguments));   };})();");
}

TEST(RenderScriptTest, CustomFormatTakesTheSixNamesInOrder) {
  EXPECT_EQ(BuildRenderScript("%s|%s|%s|%s|%s|%s"),
            "RegisterCppNotifyCppFunc|RegisterCppNotifyCppFunc|RegisterCppNotifyCppFunc|"
            "JSNotifyCppFunc|JSNotifyCppFunc|JSNotifyCppFunc");
}

TEST(RenderScriptTest, CustomFormatNeverReadsArgumentsItWasNotGiven) {
  struct Case {
    const char* format;
    const char* script;
  } cases[] = {
      {"a%%b", "a%b"},
      {"%d %n %x %p", "%d %n %x %p"},
      {"%s%s%s%s%s%s%s!", "RegisterCppNotifyCppFuncRegisterCppNotifyCppFuncRegisterCppNotifyCppFunc"
                          "JSNotifyCppFuncJSNotifyCppFuncJSNotifyCppFunc!"},
      {"trailing %", "trailing %"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildRenderScript(c.format), c.script) << c.format;
}

TEST(RenderScriptTest, CustomFormatStopsAtAZeroByte) {
  EXPECT_EQ(BuildRenderScript(std::string("ab\0cd", 5)), "ab");
}

TEST(RenderScriptTest, CustomOutputIsCutAtTheBuffer) {
  EXPECT_EQ(BuildRenderScript(std::string(2000, 'x')).size(), kRenderScriptBufferSize - 1);
  std::string many;
  for (int i = 0; i < 6; ++i) many += "%s";
  many += std::string(1000, 'y');
  EXPECT_EQ(BuildRenderScript(many).size(), kRenderScriptBufferSize - 1);
}

}  // namespace
}  // namespace jrn::easy_cef
