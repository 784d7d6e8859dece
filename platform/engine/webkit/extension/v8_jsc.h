// Script contexts and values on JavaScriptCore (its GLib API), inside the
// web process. Renderer main thread only.
#ifndef JRN_PLATFORM_ENGINE_WEBKIT_EXTENSION_V8_JSC_H_
#define JRN_PLATFORM_ENGINE_WEBKIT_EXTENSION_V8_JSC_H_

#include <jsc/jsc.h>

#include <memory>

#include "platform/engine/v8.h"

namespace jrn::engine {

// Must be created through a shared_ptr: Enter uses shared_from_this, and Wrap hands each value a
// weak pointer to this context.
class V8ContextJsc : public V8Context, public std::enable_shared_from_this<V8ContextJsc> {
 public:
  // Takes a reference to |context|.
  V8ContextJsc(JSCContext* context, BrowserPtr browser, FramePtr frame);
  ~V8ContextJsc() override;

  // False after Invalidate, even though the JSCContext reference is still held.
  bool IsValid() const override { return valid_; }
  bool IsSame(const V8Context& other) const override;
  BrowserPtr GetBrowser() override { return browser_; }
  FramePtr GetFrame() override { return frame_; }
  V8ValuePtr GetGlobal() override;
  bool Enter() override;
  bool Exit() override;

  V8ValuePtr CreateUndefined() override;
  V8ValuePtr CreateNull() override;
  V8ValuePtr CreateBool(bool value) override;
  V8ValuePtr CreateInt(int32_t value) override;
  V8ValuePtr CreateDouble(double value) override;
  V8ValuePtr CreateString(const std::string& utf8) override;
  V8ValuePtr CreateObject() override;
  V8ValuePtr CreateArray(int length) override;

  JSCContext* jsc() const { return context_; }
  // One-way: afterwards Enter fails and every value made from this context reports itself invalid.
  void Invalidate() { valid_ = false; }
  V8ValuePtr Wrap(JSCValue* value);  // takes ownership of |value|

 private:
  // Reference taken in the constructor and dropped in the destructor.
  JSCContext* context_;
  BrowserPtr browser_;
  FramePtr frame_;
  // Starts true; only Invalidate clears it.
  bool valid_ = true;
};

// Owns one reference on its JSCValue, dropped in the destructor, and never keeps its context
// alive.
class V8ValueJsc : public V8Value {
 public:
  // Takes ownership of |value|.
  V8ValueJsc(JSCValue* value, std::weak_ptr<V8ContextJsc> context);
  ~V8ValueJsc() override;

  bool IsValid() const override;
  bool IsUndefined() const override;
  bool IsNull() const override;
  bool IsBool() const override;
  bool IsInt() const override;
  bool IsDouble() const override;
  bool IsDate() const override;
  bool IsString() const override;
  bool IsObject() const override;
  bool IsArray() const override;
  bool IsFunction() const override;
  bool IsSame(const V8Value& other) const override;

  bool GetBoolValue() const override;
  int32_t GetIntValue() const override;
  double GetDoubleValue() const override;
  std::string GetStringValue() const override;

  bool SetValue(const std::string& key, V8ValuePtr value) override;
  bool SetValue(int index, V8ValuePtr value) override;
  V8ValuePtr ExecuteFunctionWithContext(V8ContextPtr context, V8ValuePtr object,
                                        const V8ValueList& arguments) override;

  // Borrowed pointer that is valid only while this wrapper lives; a caller must take its own
  // reference to keep it longer.
  JSCValue* jsc() const { return value_; }

 private:
  JSCValue* value_;
  // Weak, so once the context object is destroyed, IsValid and every query built on it fail.
  std::weak_ptr<V8ContextJsc> context_;
};

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_WEBKIT_EXTENSION_V8_JSC_H_
