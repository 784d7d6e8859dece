// Page-side script values, contexts and native functions. Renderer main
// thread only. Values are valid while their context lives; a value of a
// released context reports IsValid() false and converts to null.
#ifndef JRN_PLATFORM_ENGINE_V8_H_
#define JRN_PLATFORM_ENGINE_V8_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/browser.h"

namespace jrn::engine {

class V8Context;
class V8Value;
using V8ContextPtr = std::shared_ptr<V8Context>;
using V8ValuePtr = std::shared_ptr<V8Value>;
using V8ValueList = std::vector<V8ValuePtr>;

class V8Value {
 public:
  virtual ~V8Value() = default;
  virtual bool IsValid() const = 0;
  virtual bool IsUndefined() const = 0;
  virtual bool IsNull() const = 0;
  virtual bool IsBool() const = 0;
  // A number holding an integer in the signed 32-bit range (not -0).
  virtual bool IsInt() const = 0;
  virtual bool IsDouble() const = 0;  // any number
  virtual bool IsDate() const = 0;
  virtual bool IsString() const = 0;
  virtual bool IsObject() const = 0;  // arrays, functions and dates too
  virtual bool IsArray() const = 0;
  virtual bool IsFunction() const = 0;
  virtual bool IsSame(const V8Value& other) const = 0;

  virtual bool GetBoolValue() const = 0;
  virtual int32_t GetIntValue() const = 0;
  virtual double GetDoubleValue() const = 0;
  virtual std::string GetStringValue() const = 0;  // UTF-8

  // Objects: a plain (writable, enumerable) property.
  virtual bool SetValue(const std::string& key, V8ValuePtr value) = 0;
  // Arrays: an element.
  virtual bool SetValue(int index, V8ValuePtr value) = 0;

  // Functions: calls with |object| as this (null: none) inside |context|.
  // Null when the call threw or the value is not a function.
  virtual V8ValuePtr ExecuteFunctionWithContext(V8ContextPtr context, V8ValuePtr object,
                                                const V8ValueList& arguments) = 0;
};

// One script context: the global scope of one frame's document.
class V8Context {
 public:
  virtual ~V8Context() = default;
  virtual bool IsValid() const = 0;
  virtual bool IsSame(const V8Context& other) const = 0;
  virtual BrowserPtr GetBrowser() = 0;
  virtual FramePtr GetFrame() = 0;
  virtual V8ValuePtr GetGlobal() = 0;
  // Makes this the current context until the matching Exit.
  virtual bool Enter() = 0;
  virtual bool Exit() = 0;

  virtual V8ValuePtr CreateUndefined() = 0;
  virtual V8ValuePtr CreateNull() = 0;
  virtual V8ValuePtr CreateBool(bool value) = 0;
  virtual V8ValuePtr CreateInt(int32_t value) = 0;
  virtual V8ValuePtr CreateDouble(double value) = 0;
  virtual V8ValuePtr CreateString(const std::string& utf8) = 0;
  virtual V8ValuePtr CreateObject() = 0;
  virtual V8ValuePtr CreateArray(int length) = 0;
};

// Answers calls of the native functions an extension declares.
class V8Handler {
 public:
  virtual ~V8Handler() = default;
  // |retval| and |exception| may be left untouched (the call gives
  // undefined). True when the call was handled.
  virtual bool Execute(const std::string& name, V8ValuePtr object, const V8ValueList& arguments,
                       V8ValuePtr& retval, std::string& exception) = 0;
};

// An extension is script text run in every frame's context before the
// page's own scripts. Inside it, "native function NAME();" declares NAME as
// a function answered by |handler|. Renderer only; call from
// OnWebKitInitialized.
bool RegisterExtension(const std::string& extension_name, const std::string& javascript_code,
                       std::shared_ptr<V8Handler> handler);

// The context whose script is running now (or was entered); null outside.
V8ContextPtr GetCurrentV8Context();

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_V8_H_
