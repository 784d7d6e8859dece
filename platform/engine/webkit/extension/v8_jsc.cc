/*
 * Implements the engine's script-context and script-value interfaces on JavaScriptCore's GLib API.
 * A V8ContextJsc holds one reference on a JSCContext and makes values, each passed through Wrap
 * into a V8ValueJsc that owns its JSCValue but keeps only a weak pointer back to the context.
 * Every value query first checks through that pointer that the context object still exists and was
 * not invalidated, so after Invalidate the queries give false, zero or empty. Enter and Exit push
 * and pop the context on RenderState's stack in last-in, first-out order, and function calls do
 * both around the invocation.
 */
#include "platform/engine/webkit/extension/v8_jsc.h"

#include <cmath>
#include <vector>

#include "platform/engine/webkit/extension/render_state.h"

namespace jrn::engine {

// The added reference keeps the JSCContext alive until the destructor drops it.
V8ContextJsc::V8ContextJsc(JSCContext* context, BrowserPtr browser, FramePtr frame)
    : context_(JSC_CONTEXT(g_object_ref(context))),
      browser_(std::move(browser)),
      frame_(std::move(frame)) {}

V8ContextJsc::~V8ContextJsc() { g_object_unref(context_); }

// Only another JSC wrapper around the very same JSCContext pointer counts as the same context, so
// another V8Context subclass never matches.
bool V8ContextJsc::IsSame(const V8Context& other) const {
  auto* o = dynamic_cast<const V8ContextJsc*>(&other);
  return o && o->context_ == context_;
}

// Takes over the caller's reference; a null value, as from a failed create call, gives a null
// pointer instead of a wrapper.
V8ValuePtr V8ContextJsc::Wrap(JSCValue* value) {
  return value ? std::make_shared<V8ValueJsc>(value, weak_from_this()) : nullptr;
}

V8ValuePtr V8ContextJsc::GetGlobal() { return Wrap(jsc_context_get_global_object(context_)); }

// Refuses once invalidated; shared_from_this needs this context to be owned by a shared_ptr.
bool V8ContextJsc::Enter() {
  if (!valid_) return false;
  RenderState::Get().entered.push_back(shared_from_this());
  return true;
}

// Pops only when this context is on top, so an unmatched or out-of-order Exit returns false and
// leaves the stack alone.
bool V8ContextJsc::Exit() {
  auto& entered = RenderState::Get().entered;
  if (entered.empty() || entered.back().get() != this) return false;
  entered.pop_back();
  return true;
}

V8ValuePtr V8ContextJsc::CreateUndefined() { return Wrap(jsc_value_new_undefined(context_)); }
V8ValuePtr V8ContextJsc::CreateNull() { return Wrap(jsc_value_new_null(context_)); }
V8ValuePtr V8ContextJsc::CreateBool(bool v) { return Wrap(jsc_value_new_boolean(context_, v)); }
// Script numbers are doubles; any int32 is held exactly and IsInt reports it back as an integer.
V8ValuePtr V8ContextJsc::CreateInt(int32_t v) { return Wrap(jsc_value_new_number(context_, v)); }
V8ValuePtr V8ContextJsc::CreateDouble(double v) { return Wrap(jsc_value_new_number(context_, v)); }
V8ValuePtr V8ContextJsc::CreateString(const std::string& utf8) {
  // The length is passed explicitly, so embedded NUL bytes are kept.
  GBytes* bytes = g_bytes_new(utf8.data(), utf8.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
  g_bytes_unref(bytes);
  return Wrap(value);
}
V8ValuePtr V8ContextJsc::CreateObject() { return Wrap(jsc_value_new_object(context_, nullptr, nullptr)); }
// Sets each index from 0 to length-1 to undefined so the array reaches that length; zero or a
// negative length gives an empty array.
V8ValuePtr V8ContextJsc::CreateArray(int length) {
  JSCValue* array = jsc_value_new_array(context_, G_TYPE_NONE);
  for (int i = 0; i < length; ++i) {
    JSCValue* undefined = jsc_value_new_undefined(context_);
    jsc_value_object_set_property_at_index(array, static_cast<guint>(i), undefined);
    g_object_unref(undefined);
  }
  return Wrap(array);
}

V8ValueJsc::V8ValueJsc(JSCValue* value, std::weak_ptr<V8ContextJsc> context)
    : value_(value), context_(std::move(context)) {}

V8ValueJsc::~V8ValueJsc() { g_object_unref(value_); }

// Every Is and Get method below goes through this check.
bool V8ValueJsc::IsValid() const {
  auto context = context_.lock();
  return context && context->IsValid();
}

bool V8ValueJsc::IsUndefined() const { return IsValid() && jsc_value_is_undefined(value_); }
bool V8ValueJsc::IsNull() const { return IsValid() && jsc_value_is_null(value_); }
bool V8ValueJsc::IsBool() const { return IsValid() && jsc_value_is_boolean(value_); }
bool V8ValueJsc::IsDouble() const { return IsValid() && jsc_value_is_number(value_); }
bool V8ValueJsc::IsString() const { return IsValid() && jsc_value_is_string(value_); }
bool V8ValueJsc::IsObject() const { return IsValid() && jsc_value_is_object(value_); }
bool V8ValueJsc::IsArray() const { return IsValid() && jsc_value_is_array(value_); }
bool V8ValueJsc::IsFunction() const { return IsValid() && jsc_value_is_function(value_); }

bool V8ValueJsc::IsDate() const {
  return IsObject() && jsc_value_object_is_instance_of(value_, "Date");
}

// Example: 3.0 passes; 3.5, NaN, -0.0 (sign bit set) and 2147483648.0 (above the int32 range) all
// fail.
bool V8ValueJsc::IsInt() const {
  if (!IsDouble()) return false;
  const double d = jsc_value_to_double(value_);
  return std::isfinite(d) && d == std::trunc(d) && d >= -2147483648.0 && d <= 2147483647.0 &&
         !(d == 0 && std::signbit(d));
}

// An identical handle is a quick yes; otherwise the script's Object.is decides, which treats NaN
// as equal to NaN and 0 as unequal to -0.
bool V8ValueJsc::IsSame(const V8Value& other) const {
  auto* o = dynamic_cast<const V8ValueJsc*>(&other);
  if (!o) return false;
  if (o->value_ == value_) return true;
  auto context = context_.lock();
  if (!context || !IsValid()) return false;
  // Strict equality of two handles to one script value.
  JSCValue* global = jsc_context_get_global_object(context->jsc());
  JSCValue* is = jsc_value_object_get_property(global, "Object");
  JSCValue* result = jsc_value_object_invoke_method(is, "is", JSC_TYPE_VALUE, value_,
                                                    JSC_TYPE_VALUE, o->value_, G_TYPE_NONE);
  // A failed call gives a null result, which counts as not the same.
  bool same = result && jsc_value_to_boolean(result);
  if (result) g_object_unref(result);
  g_object_unref(is);
  g_object_unref(global);
  // Clears any exception so that a later exception check, such as the one in
  // ExecuteFunctionWithContext, does not see it.
  jsc_context_clear_exception(context->jsc());
  return same;
}

bool V8ValueJsc::GetBoolValue() const { return IsBool() && jsc_value_to_boolean(value_); }
// Any value that is not an int gives 0, so 3.5 yields 0, not 3.
int32_t V8ValueJsc::GetIntValue() const { return IsInt() ? jsc_value_to_int32(value_) : 0; }
double V8ValueJsc::GetDoubleValue() const { return IsDouble() ? jsc_value_to_double(value_) : 0; }

namespace {

std::string Utf8Of(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (!bytes) return std::string();
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The data pointer may be null when the size is 0; the empty literal keeps the constructor off a
  // null pointer.
  std::string result(data ? data : "", size);
  g_bytes_unref(bytes);
  return result;
}

}  // namespace

std::string V8ValueJsc::GetStringValue() const {
  if (!IsString()) return std::string();
  std::string result = Utf8Of(value_);
  auto context = context_.lock();
  // An empty result means either an empty string or a failed conversion; only then is the repair
  // below tried.
  if (!result.empty() || !context) return result;
  // A string with a lone surrogate has no UTF-8 form and comes out empty;
  // its well-formed twin (U+FFFD for each lone half) has one.
  JSCValue* fix = jsc_context_evaluate(
      context->jsc(), "(function(s) { return s.length ? s.toWellFormed() : s; })", -1);
  // For an empty string the helper returns it unchanged, so the result stays empty.
  JSCValue* fixed = fix ? jsc_value_function_call(fix, JSC_TYPE_VALUE, value_, G_TYPE_NONE) : nullptr;
  if (fixed && jsc_value_is_string(fixed)) result = Utf8Of(fixed);
  if (fixed) g_object_unref(fixed);
  if (fix) g_object_unref(fix);
  jsc_context_clear_exception(context->jsc());
  return result;
}

// Only objects take properties, and only from JSC values; the key goes in as a C string, so it
// ends at any embedded NUL.
bool V8ValueJsc::SetValue(const std::string& key, V8ValuePtr value) {
  auto* v = dynamic_cast<V8ValueJsc*>(value.get());
  if (!IsObject() || !v) return false;
  jsc_value_object_set_property(value_, key.c_str(), v->value_);
  return true;
}

bool V8ValueJsc::SetValue(int index, V8ValuePtr value) {
  auto* v = dynamic_cast<V8ValueJsc*>(value.get());
  // A negative index is refused before the cast to guint, which would wrap it to a huge index.
  if (!IsArray() || !v || index < 0) return false;
  jsc_value_object_set_property_at_index(value_, static_cast<guint>(index), v->value_);
  return true;
}

V8ValuePtr V8ValueJsc::ExecuteFunctionWithContext(V8ContextPtr context, V8ValuePtr object,
                                                  const V8ValueList& arguments) {
  auto* ctx = dynamic_cast<V8ContextJsc*>(context.get());
  if (!ctx || !ctx->IsValid() || !IsFunction()) return nullptr;
  // Arguments for Function.prototype.call: slot 0 is the receiver and the call's arguments follow
  // it.
  std::vector<JSCValue*> args;
  auto* self = dynamic_cast<V8ValueJsc*>(object.get());
  // With no usable object the receiver is undefined; any argument that is not a JSC value goes as
  // null.
  args.push_back(self ? self->value_ : jsc_value_new_undefined(ctx->jsc()));
  for (const auto& a : arguments) {
    auto* v = dynamic_cast<V8ValueJsc*>(a.get());
    args.push_back(v ? v->value_ : jsc_value_new_null(ctx->jsc()));
  }
  // The context is current for the duration of the call and is popped right after.
  ctx->Enter();
  // Function.prototype.call gives the call its |this|.
  JSCValue* result = jsc_value_object_invoke_methodv(value_, "call",
                                                     static_cast<guint>(args.size()), args.data());
  ctx->Exit();
  // Only the values made here are released; the caller's wrappers keep their references. Argument
  // i sits in slot i+1 because slot 0 holds the receiver.
  if (!self) g_object_unref(args[0]);
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (!dynamic_cast<V8ValueJsc*>(arguments[i].get())) g_object_unref(args[i + 1]);
  }
  // A pending exception makes the result null and is cleared, so it does not reach later calls.
  if (jsc_context_get_exception(ctx->jsc())) {
    jsc_context_clear_exception(ctx->jsc());
    if (result) g_object_unref(result);
    return nullptr;
  }
  return ctx->Wrap(result);
}

}  // namespace jrn::engine
