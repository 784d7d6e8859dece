// The page side of the bridge and the whole road of both calls, on the
// in-memory engine.
#include <cmath>
#include <limits>

#include "easy_cef/src/bridge_messages.h"
#include "easy_cef/src/render_script.h"
#include "tests/engine/bridge_fixture.h"

namespace jrn::easy_cef {
namespace {

using engine::V8ValueList;
using platform::VARIANT;

// Building the app in SetUp registers exactly one extension, "v8/app", whose code is the script
// built from SetUp's empty format and whose natives are the two the page may call.
TEST_F(BridgeFixture, RegistersTheAppExtensionWithBothNatives) {
  ASSERT_EQ(engine().extensions.size(), 1u);
  EXPECT_EQ(engine().extensions[0].name, "v8/app");
  EXPECT_EQ(engine().extensions[0].code, BuildRenderScript(""));
  EXPECT_EQ(engine().extensions[0].natives,
            (std::vector<std::string>{"RegisterCppNotifyCppFunc", "JSNotifyCppFunc"}));
}

// A second frame's context sends one context-created message with that frame's URL and id. The
// negative id -5 arrives unchanged. The main frame's message was cleared in SetUp, so the count is
// 1.
TEST_F(BridgeFixture, EveryContextSendsItsFramesUrlAndIdentifier) {
  auto iframe = browser_->AddFrame(-5, "about:srcdoc", false);
  engine().CreateContext(browser_, iframe);
  engine().RunUntilIdle();
  ASSERT_EQ(client_->received.size(), 1u);
  ContextCreated created;
  ASSERT_TRUE(ParseContextCreatedMessage(*client_->received[0], &created));
  EXPECT_EQ(created.url, "about:srcdoc");
  EXPECT_EQ(created.frame_id, -5);
}

TEST_F(BridgeFixture, PageArgumentsBecomeVariants) {
  auto& c = *context_;
  // "biz" becomes call.first; the 17 values after it become call.rest in the same order.
  V8ValueList args = {c.CreateString("biz"),        c.CreateBool(true),
                      c.CreateBool(false),          c.CreateInt(7),
                      c.CreateDouble(2.5),          c.CreateString("文本"),
                      c.CreateNull(),               c.CreateObject(),
                      c.CreateUndefined(),          context_->CreateDate(),
                      c.CreateArray(2),             context_->CreateFunction(nullptr),
                      c.CreateDouble(4294967295.0), c.CreateDouble(-0.0),
                      c.CreateDouble(2147483647.0), c.CreateDouble(-2147483648.0),
                      c.CreateDouble(2147483648.0), c.CreateDouble(std::nan(""))};
  auto result = Notify(context_, args);
  ASSERT_TRUE(result && result->IsUndefined());
  ASSERT_EQ(client_->received.size(), 1u);
  JsNotifyCall call;
  ASSERT_TRUE(ParseJsCallMessage(*client_->received[0], &call));
  EXPECT_EQ(call.first, "biz");

  // expected[i] describes call.rest[i], which came from args[i + 1]. number is compared only for
  // BOOL, I4 and R8; for BSTR and EMPTY it is ignored.
  struct Expected {
    platform::VarType vt;
    double number;
  } expected[] = {
      {platform::VT_BOOL, 1},          {platform::VT_BOOL, 0},
      {platform::VT_I4, 7},            {platform::VT_R8, 2.5},
      {platform::VT_BSTR, 0},          {platform::VT_EMPTY, 0},
      {platform::VT_EMPTY, 0},         {platform::VT_EMPTY, 0},
      {platform::VT_EMPTY, 0},         {platform::VT_EMPTY, 0},
      {platform::VT_EMPTY, 0},         {platform::VT_R8, 4294967295.0},
      {platform::VT_R8, -0.0},         {platform::VT_I4, 2147483647.0},
      {platform::VT_I4, -2147483648.0}, {platform::VT_R8, 2147483648.0},
      {platform::VT_R8, std::nan("")},
  };
  // Null, object, undefined, date, array and function all become VT_EMPTY. Doubles that are exact
  // signed 32-bit values (2147483647, -2147483648) become VT_I4, while 2147483648, 4294967295,
  // -0.0 and NaN stay VT_R8.
  ASSERT_EQ(call.rest.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const VARIANT& v = call.rest[i];
    EXPECT_EQ(v.vt, expected[i].vt) << i;
    if (v.vt == platform::VT_BOOL) { EXPECT_EQ(v.boolVal, expected[i].number) << i; }
    if (v.vt == platform::VT_I4) { EXPECT_EQ(v.lVal, expected[i].number) << i; }
    // NaN never equals itself, so the NaN entry is checked by isnan below instead.
    if (v.vt == platform::VT_R8 && !std::isnan(expected[i].number)) {
      EXPECT_EQ(v.dblVal, expected[i].number) << i;
    }
  }
  // -0.0 compares equal to 0.0, so only the sign bit shows that index 12 kept its negative zero.
  EXPECT_TRUE(std::signbit(call.rest[12].dblVal));
  EXPECT_TRUE(std::isnan(call.rest[16].dblVal));
  // Index 4 is the non-ASCII string, and it arrives as UTF-16 text in the BSTR.
  EXPECT_EQ(*call.rest[4].bstrVal, u"文本");
}

// Every call reaches the browser, but ParseJsCallMessage accepts only calls with at least one
// argument. A non-string first argument gives an empty name and is not counted in rest: {null, 3}
// gives first "" and one rest value.
TEST_F(BridgeFixture, TheFirstArgumentNamesTheCall) {
  struct Case {
    V8ValueList args;
    bool reaches_delegate;
    std::string first;
    size_t rest;
  } cases[] = {
      {{context_->CreateString("close_page")}, true, "close_page", 0},
      {{context_->CreateInt(3)}, true, "", 0},
      {{context_->CreateNull(), context_->CreateInt(3)}, true, "", 1},
      {{}, false, "", 0},
  };
  for (auto& c : cases) {
    client_->received.clear();
    Notify(context_, c.args);
    ASSERT_EQ(client_->received.size(), 1u) << "every call is sent";
    JsNotifyCall call;
    EXPECT_EQ(ParseJsCallMessage(*client_->received[0], &call), c.reaches_delegate);
    if (!c.reaches_delegate) continue;
    EXPECT_EQ(call.first, c.first);
    EXPECT_EQ(call.rest.size(), c.rest);
  }
}

// A handler built directly with a null app and an empty policy still sends a message for a native
// name it does not know. The message's first string is that name, it is not a JS call message, and
// Execute returns true with no value and no exception.
TEST_F(BridgeFixture, AnyOtherNativeNameIsSentUnderItsOwnName) {
  std::string exception;
  engine::V8ValuePtr retval;
  BridgeOriginPolicy policy;
  CefV8HandlerImp handler(nullptr, &policy);
  // The call runs with context_ entered, as it would during a page call.
  context_->Enter();
  EXPECT_TRUE(handler.Execute("OtherNative", nullptr, {context_->CreateInt(1)}, retval, exception));
  context_->Exit();
  engine().RunUntilIdle();
  ASSERT_EQ(client_->received.size(), 1u);
  EXPECT_EQ(client_->received[0]->args().GetString(0), "OtherNative");
  JsNotifyCall call;
  EXPECT_FALSE(ParseJsCallMessage(*client_->received[0], &call));
  EXPECT_EQ(retval, nullptr);
  EXPECT_EQ(exception, "");
}

// A second registration under the same name in the same browser is ignored: the table keeps the
// first function, and a browser call reaches only that one.
TEST_F(BridgeFixture, TheFirstRegistrationUnderANameWinsInABrowser) {
  std::vector<V8ValueList> first_calls, second_calls;
  auto first = RecordingCallback(context_, &first_calls);
  auto second = RecordingCallback(context_, &second_calls);
  auto result = Register(context_, {context_->CreateString("cb"), first});
  ASSERT_TRUE(result && result->IsUndefined());
  Register(context_, {context_->CreateString("cb"), second});
  ASSERT_EQ(app_->callbacks().size(), 1u);
  // Each table value is a pair whose second member is the registered function.
  EXPECT_EQ(app_->callbacks().begin()->second.second, first);

  // Null variants make a call with no arguments. A true result means a callback ran.
  auto message = BuildCppCallJsMessage("cb", nullptr);
  EXPECT_TRUE(app_->OnProcessMessageReceived(browser_, engine::PID_BROWSER, message));
  EXPECT_EQ(first_calls.size(), 1u);
  EXPECT_TRUE(second_calls.empty());
}

// callbacks() iterates in key order, name first and then browser id, so ("a",7) < ("b",3) <
// ("b",7). The same name in two browsers makes two entries.
TEST_F(BridgeFixture, TableKeysAreNameThenBrowser) {
  auto other = engine().AddRendererBrowser(3, client_);
  auto other_context = engine().CreateContext(other, other->AddFrame(1, "http://127.0.0.1/other.html", true));
  std::vector<V8ValueList> calls;
  Register(context_, {context_->CreateString("b"), RecordingCallback(context_, &calls)});
  Register(context_, {context_->CreateString("a"), RecordingCallback(context_, &calls)});
  Register(other_context, {other_context->CreateString("b"), RecordingCallback(other_context, &calls)});
  std::vector<JsCallbackKey> keys;
  for (const auto& [key, value] : app_->callbacks()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<JsCallbackKey>{{"a", 7}, {"b", 3}, {"b", 7}}));
}

// The cases are: no arguments, a name alone, an extra third argument, a non-string name, and a
// second argument that is a string, an object or null. Each is answered with undefined and no
// exception, and none adds an entry.
TEST_F(BridgeFixture, WrongRegistrationsAreRefusedQuietly) {
  auto fn = context_->CreateFunction(nullptr);
  auto name = context_->CreateString("cb");
  std::vector<V8ValueList> cases = {
      {},
      {name},
      {name, fn, context_->CreateInt(1)},
      {context_->CreateInt(1), fn},
      {name, context_->CreateString("not a function")},
      {name, context_->CreateObject()},
      {name, nullptr},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string exception;
    auto result = Register(context_, cases[i], &exception);
    ASSERT_TRUE(result) << i;
    EXPECT_TRUE(result->IsUndefined()) << i;
    EXPECT_EQ(exception, "") << i;
  }
  EXPECT_TRUE(app_->callbacks().empty());
}

// Releasing a context removes every entry it registered ("a" and "b") and keeps entries from other
// contexts of the same browser; "c" keeps browser id 7.
TEST_F(BridgeFixture, AReleasedContextTakesAllItsCallbacksWithIt) {
  auto iframe = browser_->AddFrame(12, "http://127.0.0.1/child.html", false);
  auto iframe_context = engine().CreateContext(browser_, iframe);
  std::vector<V8ValueList> calls;
  Register(context_, {context_->CreateString("a"), RecordingCallback(context_, &calls)});
  Register(context_, {context_->CreateString("b"), RecordingCallback(context_, &calls)});
  Register(iframe_context, {iframe_context->CreateString("c"), RecordingCallback(iframe_context, &calls)});
  engine().ReleaseContext(context_);
  ASSERT_EQ(app_->callbacks().size(), 1u);
  EXPECT_EQ(app_->callbacks().begin()->first, (JsCallbackKey{"c", 7}));
}

// After the release the name has no entry, so the call gives false. Only the new context's
// registration then receives the call, and the old callback never runs.
TEST_F(BridgeFixture, RegistrationLastsUntilReloadAndMustBeRenewedAfterIt) {
  std::vector<V8ValueList> old_calls, new_calls;
  Register(context_, {context_->CreateString("cb"), RecordingCallback(context_, &old_calls)});
  // Reload: the old document's context goes, a new one comes.
  engine().ReleaseContext(context_);
  auto reloaded = engine().CreateContext(browser_, main_frame_);
  auto message = BuildCppCallJsMessage("cb", nullptr);
  EXPECT_FALSE(app_->OnProcessMessageReceived(browser_, engine::PID_BROWSER, message));
  Register(reloaded, {reloaded->CreateString("cb"), RecordingCallback(reloaded, &new_calls)});
  EXPECT_TRUE(app_->OnProcessMessageReceived(browser_, engine::PID_BROWSER, message));
  EXPECT_TRUE(old_calls.empty());
  EXPECT_EQ(new_calls.size(), 1u);
}

// While the main frame's entry exists, the iframe's registration under "cb" loses to it. After the
// main context is released, the iframe registers again and from then on receives the call.
TEST_F(BridgeFixture, ASecondFrameGetsTheNameOnlyAfterTheFirstFramesContextGoes) {
  auto iframe = browser_->AddFrame(12, "http://127.0.0.1/child.html", false);
  auto iframe_context = engine().CreateContext(browser_, iframe);
  std::vector<V8ValueList> main_calls, frame_calls;
  Register(context_, {context_->CreateString("cb"), RecordingCallback(context_, &main_calls)});
  Register(iframe_context, {iframe_context->CreateString("cb"), RecordingCallback(iframe_context, &frame_calls)});
  auto message = BuildCppCallJsMessage("cb", nullptr);
  app_->OnProcessMessageReceived(browser_, engine::PID_BROWSER, message);
  EXPECT_EQ(main_calls.size(), 1u);
  EXPECT_TRUE(frame_calls.empty());
  engine().ReleaseContext(context_);
  Register(iframe_context, {iframe_context->CreateString("cb"), RecordingCallback(iframe_context, &frame_calls)});
  app_->OnProcessMessageReceived(browser_, engine::PID_BROWSER, message);
  EXPECT_EQ(frame_calls.size(), 1u);
}

// A stranger's frame registers first: it gets nothing, and the page's own
// registration under that name takes the replies.
TEST_F(BridgeFixture, RegistrationsFromUntrustedFramesAreRefusedAndShadowNothing) {
  struct Case {
    const char* what;
    const char* url;
    // A non-empty value overrides the origin the URL gives; "null" stands for a sandboxed frame.
    const char* origin;  // "" : the URL's
  };
  const Case cases[] = {
      {"another origin's iframe", "https://ads.example/frame.html", ""},
      {"same host over another scheme", "https://127.0.0.1/frame.html", ""},
      {"sandboxed iframe of the page's own address", "http://127.0.0.1/frame.html", "null"},
  };
  // Pre-increment gives the frames ids 21, 22 and 23.
  int32_t frame_id = 20;
  for (const Case& c : cases) {
    auto stranger = browser_->AddFrame(++frame_id, c.url, false);
    if (*c.origin) stranger->origin = c.origin;
    auto stranger_context = engine().CreateContext(browser_, stranger);
    auto page_context = engine().CreateContext(browser_, main_frame_);
    std::vector<V8ValueList> stranger_calls, page_calls;
    Register(stranger_context,
             {stranger_context->CreateString("cb"), RecordingCallback(stranger_context, &stranger_calls)});
    // The stranger's registration is refused outright, so it cannot hold the name against the
    // page.
    EXPECT_TRUE(app_->callbacks().empty()) << c.what;
    Register(page_context, {page_context->CreateString("cb"), RecordingCallback(page_context, &page_calls)});
    app_->OnProcessMessageReceived(browser_, engine::PID_BROWSER, BuildCppCallJsMessage("cb", nullptr));
    EXPECT_EQ(page_calls.size(), 1u) << c.what;
    EXPECT_TRUE(stranger_calls.empty()) << c.what;
    engine().ReleaseContext(page_context);
    engine().ReleaseContext(stranger_context);
    ASSERT_TRUE(app_->callbacks().empty()) << c.what;
  }
}

// This frame's own URL has the trusted origin, but its browser's main frame has another origin, so
// its registration is refused: the top origin is checked as well as the frame's.
TEST_F(BridgeFixture, ATrustedFrameInAStrangersPageCannotRegister) {
  auto other = engine().AddRendererBrowser(4, client_);
  other->AddFrame(1, "https://evil.example/", true);
  auto framed = other->AddFrame(2, "http://127.0.0.1/embedded.html", false);
  auto framed_context = engine().CreateContext(other, framed);
  std::vector<V8ValueList> calls;
  Register(framed_context, {framed_context->CreateString("cb"), RecordingCallback(framed_context, &calls)});
  EXPECT_TRUE(app_->callbacks().empty());
}

// The browser side decides by the frame the engine names, so a page call
// must leave through the calling frame.
TEST_F(BridgeFixture, PageCallsCarryTheCallingFrame) {
  auto iframe = browser_->AddFrame(12, "https://ads.example/child.html", false);
  auto iframe_context = engine().CreateContext(browser_, iframe);
  // Flushes and drops the iframe's context-created message, so received holds only the two page
  // calls.
  engine().RunUntilIdle();
  client_->received.clear();
  Notify(context_, {context_->CreateString("from_main")});
  Notify(iframe_context, {iframe_context->CreateString("from_iframe")});
  ASSERT_EQ(client_->received.size(), 2u);
  // Each sender records the calling frame's id, main-frame flag, origin and top origin. The
  // other-origin iframe still reports the trusted top origin.
  const engine::MessageSender& main = client_->received[0]->sender();
  EXPECT_EQ(main.frame_id, 11);
  EXPECT_TRUE(main.is_main_frame);
  EXPECT_EQ(main.origin, kTrustedOrigin);
  EXPECT_EQ(main.top_origin, kTrustedOrigin);
  const engine::MessageSender& child = client_->received[1]->sender();
  EXPECT_EQ(child.frame_id, 12);
  EXPECT_FALSE(child.is_main_frame);
  EXPECT_EQ(child.origin, "https://ads.example");
  EXPECT_EQ(child.top_origin, kTrustedOrigin);
}

// This goes through the engine instead of a direct call: the browser sends to the renderer and
// RunUntilIdle delivers it. I4 becomes an int, the date becomes null, and the BSTR becomes a UTF-8
// string.
TEST_F(BridgeFixture, NativeCallArgumentsArriveAsScriptValues) {
  std::vector<V8ValueList> calls;
  Register(context_, {context_->CreateString("cb"), RecordingCallback(context_, &calls)});
  platform::VariantList variants = {VARIANT::I4(1), VARIANT::Date(45000.5), VARIANT::Bstr(u"串")};
  browser_->SendProcessMessage(engine::PID_RENDERER, BuildCppCallJsMessage("cb", &variants));
  engine().RunUntilIdle();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 3u);
  EXPECT_TRUE(calls[0][0]->IsInt());
  EXPECT_EQ(calls[0][0]->GetIntValue(), 1);
  EXPECT_TRUE(calls[0][1]->IsNull());
  EXPECT_TRUE(calls[0][2]->IsString());
  EXPECT_EQ(calls[0][2]->GetStringValue(), "串");
}

TEST_F(BridgeFixture, NestedListValuesBecomeObjectsAndArrays) {
  std::vector<V8ValueList> calls;
  Register(context_, {context_->CreateString("cb"), RecordingCallback(context_, &calls)});
  // The message is built by hand to give nested values: the dictionary becomes an object, the list
  // an array, and the binary value null.
  auto message = engine::ProcessMessage::Create(BROWSER_2_RENDER_CPP_CALL_JS_MSG);
  engine::ListValue inner;
  inner.SetBool(0, true);
  inner.SetDouble(1, 1.5);
  engine::DictionaryValue dict;
  dict.Set("list", engine::Value::List(inner));
  dict.Set("bytes", engine::Value::Binary({1, 2}));
  message->GetArgumentList()->SetString(0, "cb");
  message->GetArgumentList()->Set(1, engine::Value::Dictionary(dict));
  ASSERT_TRUE(app_->OnProcessMessageReceived(browser_, engine::PID_BROWSER, message));
  ASSERT_EQ(calls.size(), 1u);
  auto* object = dynamic_cast<engine::FakeV8Value*>(calls[0][0].get());
  ASSERT_TRUE(object && object->kind() == engine::FakeV8Value::Kind::kObject);
  EXPECT_TRUE(object->properties().at("bytes")->IsNull());
  auto* array = dynamic_cast<engine::FakeV8Value*>(object->properties().at("list").get());
  ASSERT_TRUE(array && array->IsArray());
  ASSERT_EQ(array->elements().size(), 2u);
  EXPECT_TRUE(array->elements()[0]->GetBoolValue());
  EXPECT_EQ(array->elements()[1]->GetDoubleValue(), 1.5);
}

// Each call returns false and runs nothing: an empty table, browser 8 with no entry, an unknown
// name, and a message with another name whose first argument still names a registered callback.
TEST_F(BridgeFixture, UndeliverableNativeCallsAreDroppedWithFalse) {
  auto call = BuildCppCallJsMessage("cb", nullptr);
  EXPECT_FALSE(app_->OnProcessMessageReceived(browser_, engine::PID_BROWSER, call))
      << "empty table";
  std::vector<V8ValueList> calls;
  Register(context_, {context_->CreateString("cb"), RecordingCallback(context_, &calls)});
  auto other_browser = engine().AddRendererBrowser(8, client_);
  EXPECT_FALSE(app_->OnProcessMessageReceived(other_browser, engine::PID_BROWSER, call));
  EXPECT_FALSE(app_->OnProcessMessageReceived(browser_, engine::PID_BROWSER,
                                              BuildCppCallJsMessage("unknown", nullptr)));
  auto renamed = engine::ProcessMessage::Create("SOMETHING_ELSE");
  renamed->GetArgumentList()->SetString(0, "cb");
  EXPECT_FALSE(app_->OnProcessMessageReceived(browser_, engine::PID_BROWSER, renamed));
  EXPECT_TRUE(calls.empty());
}

TEST_F(BridgeFixture, HostileMessageListsReachNoCallback) {
  std::vector<V8ValueList> calls;
  Register(context_, {context_->CreateString("cb"), RecordingCallback(context_, &calls)});
  // lists[0] stays empty. The others start with an int, a null and a list, so none carries a
  // string name.
  std::vector<engine::ListValue> lists(4);
  lists[1].SetInt(0, 42);
  lists[2].SetNull(0);
  lists[3].Set(0, engine::Value::List(engine::ListValue()));
  for (size_t i = 0; i < lists.size(); ++i) {
    auto message = engine::ProcessMessage::Create(BROWSER_2_RENDER_CPP_CALL_JS_MSG);
    *message->GetArgumentList() = lists[i];
    EXPECT_FALSE(app_->OnProcessMessageReceived(browser_, engine::PID_BROWSER, message)) << i;
  }
  // A null message is refused too, without a crash.
  EXPECT_FALSE(app_->OnProcessMessageReceived(browser_, engine::PID_BROWSER, nullptr));
  EXPECT_TRUE(calls.empty());
}

TEST_F(BridgeFixture, ACallbackThatThrowsCountsAsUnhandled) {
  // A function that returns a null pointer stands for one that threw, and the app reports false
  // for it.
  auto throwing = context_->CreateFunction(
      [](engine::V8ValuePtr, const engine::V8ValueList&) { return engine::V8ValuePtr(); });
  Register(context_, {context_->CreateString("cb"), throwing});
  EXPECT_FALSE(app_->OnProcessMessageReceived(browser_, engine::PID_BROWSER,
                                              BuildCppCallJsMessage("cb", nullptr)));
}

// The callback releases its own context during the call. The call must finish without a crash, and
// the table is empty afterwards; the return value is not checked.
TEST_F(BridgeFixture, ACallbackMayEndItsOwnDocument) {
  std::weak_ptr<engine::FakeV8Context> weak = context_;
  auto closing = context_->CreateFunction([weak](engine::V8ValuePtr, const engine::V8ValueList&) {
    auto c = weak.lock();
    engine::FakeEngine::Get().ReleaseContext(c);
    // c was locked above, so it stays alive for this last call even after its release.
    return engine::V8ValuePtr(c->CreateUndefined());
  });
  Register(context_, {context_->CreateString("cb"), closing});
  app_->OnProcessMessageReceived(browser_, engine::PID_BROWSER,
                                 BuildCppCallJsMessage("cb", nullptr));
  EXPECT_TRUE(app_->callbacks().empty());
}

}  // namespace
}  // namespace jrn::easy_cef
