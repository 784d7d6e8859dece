// Both directions of the page-script bridge on WebKitGTK, page to native
// and native to page, with the library's renderer side in the web process.
#include <gtest/gtest.h>

#include <set>

#include "tests/bridge/bridge_harness.h"

namespace jrn::bridge_test {
namespace {

using platform::VARIANT;

// Starts the engine once and gives each test a fresh window through window().
class BridgeWebKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitEngineOnce();
    window_holder_ = std::make_unique<BridgeWindow>();
  }
  void TearDown() override { window_holder_.reset(); }
  PageFolder pages_;
  BridgeWindow& window() { return *window_holder_; }
  std::unique_ptr<BridgeWindow> window_holder_;
};

TEST_F(BridgeWebKitTest, PageArgumentsArriveAsTheVariantTable) {
  const std::string url = pages_.Write("table.html", R"(<!doctype html><meta charset="utf-8">
<script>
  KemoApp.JSNotifyCppFunc("table", true, 7, 2.5, "字符串", null, {a: 1});
  KemoApp.JSNotifyCppFunc("big", 4294967295, false, -0, undefined, new Date(), [1], function() {});
</script>)");
  ASSERT_TRUE(window().Open(url));
  const std::optional<easy_cef::JsNotifyCall> table = window().WaitForCall("table");
  ASSERT_TRUE(table);
  ASSERT_EQ(table->rest.size(), 6u);
  // true maps to VT_BOOL with 1, 7 to VT_I4, 2.5 to VT_R8, and the string of the UTF-8 page to a
  // UTF-16 VT_BSTR.
  EXPECT_EQ(table->rest[0].vt, platform::VT_BOOL);
  EXPECT_EQ(table->rest[0].boolVal, 1);
  EXPECT_EQ(table->rest[1].vt, platform::VT_I4);
  EXPECT_EQ(table->rest[1].lVal, 7);
  EXPECT_EQ(table->rest[2].vt, platform::VT_R8);
  EXPECT_EQ(table->rest[2].dblVal, 2.5);
  EXPECT_EQ(table->rest[3].vt, platform::VT_BSTR);
  EXPECT_EQ(*table->rest[3].bstrVal, u"字符串");
  // null and a plain object both give VT_EMPTY.
  EXPECT_EQ(table->rest[4].vt, platform::VT_EMPTY);
  EXPECT_EQ(table->rest[5].vt, platform::VT_EMPTY);

  const std::optional<easy_cef::JsNotifyCall> big = window().WaitForCall("big");
  ASSERT_TRUE(big);
  ASSERT_EQ(big->rest.size(), 7u);
  // 4294967295 is beyond 2147483647, so it does not fit VT_I4 and arrives as a double.
  EXPECT_EQ(big->rest[0].vt, platform::VT_R8);
  EXPECT_EQ(big->rest[0].dblVal, 4294967295.0);
  EXPECT_EQ(big->rest[1].vt, platform::VT_BOOL);
  EXPECT_EQ(big->rest[1].boolVal, 0);
  EXPECT_EQ(big->rest[2].vt, platform::VT_R8) << "-0 is no integer";
  // undefined, a Date, an array and a function all give VT_EMPTY.
  for (size_t i = 3; i < 7; ++i) EXPECT_EQ(big->rest[i].vt, platform::VT_EMPTY) << i;
}

TEST_F(BridgeWebKitTest, HostileArgumentsGiveDefinedVariants) {
  const std::string url = pages_.Write("hostile.html", R"(<script>
  var trap = new Proxy({}, { get: function() { throw new Error("touched"); } });
  var loud = { toString: function() { throw new Error("touched"); }, valueOf: function() { throw 1; } };
  var big = new Array(1 << 20).join("x");
  var deep = []; for (var i = 0; i < 10000; ++i) deep = [deep];
  KemoApp.JSNotifyCppFunc("hostile", Symbol("s"), 10n, trap, loud, "\uD800", big, deep,
                          Infinity, NaN, "a\u0000b");
  KemoApp.JSNotifyCppFunc(trap, 1);
  KemoApp.RegisterCppNotifyCppFunc(trap, trap);
  KemoApp.RegisterCppNotifyCppFunc("x", new Proxy(function() {}, {}));
  KemoApp.JSNotifyCppFunc("after");
</script>)");
  ASSERT_TRUE(window().Open(url));
  const auto hostile = window().WaitForCall("hostile");
  ASSERT_TRUE(hostile);
  ASSERT_EQ(hostile->rest.size(), 10u);
  // The Symbol, the BigInt, the throwing Proxy, the throwing object and the deeply nested array
  // all become VT_EMPTY, and the page keeps running.
  for (size_t i : {0, 1, 2, 3, 6}) EXPECT_EQ(hostile->rest[i].vt, platform::VT_EMPTY) << i;
  EXPECT_EQ(*hostile->rest[4].bstrVal, u"\uFFFD") << "a lone surrogate is replaced";
  // Joining 2^20 empty slots gives 1048575 separators, so the whole string has to arrive.
  EXPECT_EQ(hostile->rest[5].bstrVal->size(), (1u << 20) - 1);
  // Infinity and NaN stay doubles.
  EXPECT_EQ(hostile->rest[7].vt, platform::VT_R8);
  EXPECT_EQ(hostile->rest[8].vt, platform::VT_R8);
  // A string with an embedded NUL still arrives as VT_BSTR.
  EXPECT_EQ(hostile->rest[9].vt, platform::VT_BSTR);
  ASSERT_TRUE(window().WaitForCall("after")) << "the page went on";
  bool object_first = false;
  // KemoApp.JSNotifyCppFunc(trap, 1) should show up as an empty name with the single argument 1.
  for (const auto& call : window().client().calls) object_first |= call.first.empty() && call.rest.size() == 1;
  EXPECT_TRUE(object_first) << "an object as first argument gives an empty name";
}

TEST_F(BridgeWebKitTest, TheFirstArgumentNamesTheCallOrIsEmpty) {
  const std::string url = pages_.Write("first.html", R"(<script>
  KemoApp.JSNotifyCppFunc(42);
  KemoApp.JSNotifyCppFunc();
  KemoApp.JSNotifyCppFunc("close_page");
  KemoApp.JSNotifyCppFunc("done");
</script>)");
  ASSERT_TRUE(window().Open(url));
  ASSERT_TRUE(window().WaitForCall("done"));
  const auto& calls = window().client().calls;
  // 42 as the first argument gives an empty name and no rest. The call with no arguments is
  // dropped, which leaves 42's call, close_page and done.
  ASSERT_EQ(calls.size(), 3u) << "a call without arguments reaches nobody";
  EXPECT_EQ(calls[0].first, "");
  EXPECT_TRUE(calls[0].rest.empty());
  EXPECT_EQ(calls[1].first, "close_page");
  EXPECT_TRUE(calls[1].rest.empty());
}

TEST_F(BridgeWebKitTest, NativeCallArgumentsArriveInThePage) {
  // The page answers with the arguments' JSON, their count, two identity checks and the type of
  // the third.
  const std::string url = pages_.Write("callee.html", R"(<script>
  KemoApp.RegisterCppNotifyCppFunc("cpp2js_notify_test", function() {
    var a = Array.prototype.slice.call(arguments);
    KemoApp.JSNotifyCppFunc("received", JSON.stringify(a), a.length,
                            a[0] === 1, a[1] === null, typeof a[2]);
  });
  KemoApp.JSNotifyCppFunc("ready");
</script>)");
  ASSERT_TRUE(window().Open(url));
  ASSERT_TRUE(window().WaitForCall("ready"));
  ASSERT_TRUE(window().NotifyJS("cpp2js_notify_test",
                               {VARIANT::I4(1), VARIANT::Date(45000.25), VARIANT::Bstr(u"串")}));
  const std::optional<easy_cef::JsNotifyCall> received = window().WaitForCall("received");
  ASSERT_TRUE(received);
  ASSERT_EQ(received->rest.size(), 5u);
  EXPECT_EQ(*received->rest[0].bstrVal, u"[1,null,\"串\"]");
  EXPECT_EQ(received->rest[1].lVal, 3);
  // a[0] === 1 and a[1] === null both come back as true.
  EXPECT_EQ(received->rest[2].boolVal, 1);
  EXPECT_EQ(received->rest[3].boolVal, 1);
  EXPECT_EQ(*received->rest[4].bstrVal, u"string");
}

TEST_F(BridgeWebKitTest, RegistrationLastsUntilReloadAndMustBeRenewed) {
  // The query tells the reloaded page not to register.
  const std::string url = pages_.Write("reload.html", R"(<script>
  function register() {
    KemoApp.RegisterCppNotifyCppFunc("cb", function(v) { KemoApp.JSNotifyCppFunc("got", v); });
  }
  if (location.search !== "?skip") register();
  KemoApp.JSNotifyCppFunc("ready");
</script>)");
  ASSERT_TRUE(window().Open(url));
  ASSERT_TRUE(window().WaitForCall("ready"));
  // The first registration answers with 5 as got.
  ASSERT_TRUE(window().NotifyJS("cb", {VARIANT::I4(5)}));
  const std::optional<easy_cef::JsNotifyCall> got = window().WaitForCall("got");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->rest[0].lVal, 5);

  // A second registration under the name does not replace the first.
  window().RunScript(
      "KemoApp.RegisterCppNotifyCppFunc('cb', function(v) { KemoApp.JSNotifyCppFunc('other', v); });"
      "KemoApp.JSNotifyCppFunc('registered-twice');");
  ASSERT_TRUE(window().WaitForCall("registered-twice"));
  // The second got answers 6, so the first function still holds the name.
  ASSERT_TRUE(window().NotifyJS("cb", {VARIANT::I4(6)}));
  ASSERT_TRUE(window().WaitForCall("got", 1));

  // replaceState sets ?skip so the reloaded page does not register; the reload then drops the old
  // document.
  window().RunScript("history.replaceState(null, '', '?skip'); location.reload();");
  // skip 1 waits for the ready of the reloaded page.
  ASSERT_TRUE(window().WaitForCall("ready", 1));
  ASSERT_TRUE(window().NotifyJS("cb", {VARIANT::I4(7)}));
  // Messages of one page keep their order: the marker comes after any
  // answer to the call above.
  window().RunScript("KemoApp.JSNotifyCppFunc('marker');");
  ASSERT_TRUE(window().WaitForCall("marker"));
  size_t answers = 0;
  // There are two answers, to 5 and to 6. None came for 7, because the marker arrived after any
  // answer that call would have caused.
  for (const auto& call : window().client().calls) answers += call.first == "got" || call.first == "other";
  EXPECT_EQ(answers, 2u) << "the old registration went with the old document";

  // register() is defined in the reloaded page too, so it renews cb without a new load.
  window().RunScript("register(); KemoApp.JSNotifyCppFunc('renewed');");
  ASSERT_TRUE(window().WaitForCall("renewed"));
  ASSERT_TRUE(window().NotifyJS("cb", {VARIANT::I4(8)}));
  // Index 2 is the third got, the answer to 8 after renewal.
  const std::optional<easy_cef::JsNotifyCall> renewed = window().WaitForCall("got", 2);
  ASSERT_TRUE(renewed);
  EXPECT_EQ(renewed->rest[0].lVal, 8);
}

TEST_F(BridgeWebKitTest, AnIframeSendsItsOwnContextCreatedMessage) {
  const std::string child = pages_.Write("child.html", "<p>child</p>");
  const std::string url = pages_.Write("parent.html",
                                       "<iframe src=\"child.html\"></iframe>"
                                       "<iframe srcdoc=\"<b>inline</b>\"></iframe>");
  ASSERT_TRUE(window().Open(url));
  auto& contexts = window().client().contexts;
  auto has = [&](const std::string& u) {
    for (const auto& c : contexts) {
      if (c.url == u) return true;
    }
    return false;
  };
  // The srcdoc frame reports about:srcdoc as its context address.
  ASSERT_TRUE(RunUntil([&] { return has(url) && has(child) && has("about:srcdoc"); }));
  std::set<int32_t> ids;
  int32_t main_id = 0;
  for (const auto& c : contexts) {
    if (c.url == url) main_id = c.frame_id;
    // Only these three addresses count, so a stray context for any other page cannot fill the set.
    if (c.url == url || c.url == child || c.url == "about:srcdoc") ids.insert(c.frame_id);
  }
  EXPECT_EQ(ids.size(), 3u) << "every frame has its own identifier";
  // The main frame identifier seen by the browser process must equal the one in the main page's
  // context message.
  EXPECT_EQ(window().client().browser->GetMainFrame()->GetIdentifier(), main_id);
}

TEST_F(BridgeWebKitTest, ARemovedFrameTakesItsRegistrationsAlong) {
  const std::string url = pages_.Write("host.html", R"(<script>
  function mine(v) { KemoApp.JSNotifyCppFunc("main-got", v); }
</script><iframe id="f" srcdoc="<script>KemoApp.RegisterCppNotifyCppFunc('cb', function(v) { KemoApp.JSNotifyCppFunc('frame-got', v); }); KemoApp.JSNotifyCppFunc('frame-ready');</script>"></iframe>)");
  ASSERT_TRUE(window().Open(url));
  ASSERT_TRUE(window().WaitForCall("frame-ready"));
  ASSERT_TRUE(window().NotifyJS("cb", {VARIANT::I4(1)}));
  // The frame's registration answers first, which shows that it holds cb.
  ASSERT_TRUE(window().WaitForCall("frame-got"));

  // Removing the frame and announcing it in one script keeps the two in order.
  window().RunScript("document.getElementById('f').remove(); KemoApp.JSNotifyCppFunc('removed');");
  ASSERT_TRUE(window().WaitForCall("removed"));
  // The name is free again once WebKit has dropped the frame; each round's
  // probe comes back after any answer to that round's call.
  bool main_got = false;
  // Up to 50 rounds: each round re-registers mine under cb, calls it and sends a probe.
  // WaitForCall with round as skip waits for this round's probe, after which any main-got of the
  // round is already stored.
  for (size_t round = 0; round < 50 && !main_got; ++round) {
    window().RunScript("KemoApp.RegisterCppNotifyCppFunc('cb', mine);");
    ASSERT_TRUE(window().NotifyJS("cb", {VARIANT::I4(2)}));
    window().RunScript("KemoApp.JSNotifyCppFunc('probe');");
    ASSERT_TRUE(window().WaitForCall("probe", round));
    for (const auto& call : window().client().calls) main_got |= call.first == "main-got";
  }
  // Once the frame is gone, the main page's registration must eventually take the name.
  EXPECT_TRUE(main_got);
}

TEST_F(BridgeWebKitTest, KemoAppIsThereInEveryFrameBeforeItsScripts) {
  const std::string url = pages_.Write("outer.html", R"(<script>
  KemoApp.JSNotifyCppFunc("outer", typeof KemoApp.JSNotifyCppFunc);
</script><iframe srcdoc="<script>KemoApp.JSNotifyCppFunc('inner', typeof KemoApp.RegisterCppNotifyCppFunc);</script>"></iframe>)");
  // Both frames find KemoApp's functions in their first script, so the bridge is in place before
  // page code runs.
  ASSERT_TRUE(window().Open(url));
  const std::optional<easy_cef::JsNotifyCall> outer = window().WaitForCall("outer");
  const std::optional<easy_cef::JsNotifyCall> inner = window().WaitForCall("inner");
  ASSERT_TRUE(outer && inner);
  EXPECT_EQ(*outer->rest[0].bstrVal, u"function");
  EXPECT_EQ(*inner->rest[0].bstrVal, u"function");
}

TEST_F(BridgeWebKitTest, APageCannotReplaceTheNativeFunctions) {
  const std::string url = pages_.Write("tamper.html", R"(<script>
  try { __jrn_native__ = null; } catch (e) {}
  try { __jrn_native__.JSNotifyCppFunc = function() {}; } catch (e) {}
  KemoApp.JSNotifyCppFunc("still-native", Object.keys(window).indexOf("__jrn_native__"));
</script>)");
  // The call arriving at all shows KemoApp still reaches native code after both writes; -1 means
  // __jrn_native__ is not among the window's enumerable keys.
  ASSERT_TRUE(window().Open(url));
  const std::optional<easy_cef::JsNotifyCall> call = window().WaitForCall("still-native");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->rest[0].lVal, -1) << "the holder is not enumerable";
}

}  // namespace
}  // namespace jrn::bridge_test
