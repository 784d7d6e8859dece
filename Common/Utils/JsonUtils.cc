/*
 * Builds and reads the "bus"/"data" envelope and wraps the JSON library's reader. MakeIpcJson
 * writes VT_I4 arguments as numbers and every other argument as the string VariantToUtf8 gives.
 * ParseIpcJson goes through ParseJson, checks the envelope's shape, and turns each array element
 * into a VARIANT: VT_I4 for elements that fit an int, VT_BSTR holding ElementText for the rest. No
 * state is shared between calls.
 */
#include "Common/Utils/JsonUtils.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

#include "base/logging.h"
#include "base/string_conversions.h"

namespace JsonUtils {
namespace {

// Text of an element that is neither an integer in range nor a string:
// scalars as the JSON library writes them, containers as compact JSON.
std::string ElementText(const Json::Value& value) {
  // Strings come back without quotes, null as empty text and booleans as words; doubles, integers
  // out of range, arrays and objects go through the compact writer, so [1, 2] becomes "[1,2]".
  if (value.isString()) return value.asString();
  if (value.isNull()) return std::string();
  if (value.isBool()) return value.asBool() ? "true" : "false";
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

}  // namespace

bool ParseJson(const StringA& text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["stackLimit"] = 256;  // hostile nesting ends as a parse error
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const std::string& bytes = text.str();
  try {
    // No error text is collected (null last argument); malformed input only returns false.
    return reader->parse(bytes.data(), bytes.data() + bytes.size(), &root,
                         nullptr);
  } catch (const std::exception&) {
    // After an exception |root| is reset to null, so callers never see a half-filled tree.
    root = Json::Value();
    return false;
  }
}

StringA MakeIpcJson(const StringA& bus, const VariantList& args) {
  Json::Value root(Json::objectValue);
  root["bus"] = bus.str();
  Json::Value data(Json::arrayValue);
  for (const VARIANT& arg : args) {
    if (arg.vt == jrn::platform::VT_I4)
      data.append(Json::Value(arg.lVal));
    else
      data.append(Json::Value(VariantToUtf8(&arg).str()));
  }
  root["data"] = data;
  // The compact writer keeps "bus" before "data" (members are sorted).
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, root) + "\n";
}

bool ParseIpcJson(const StringA& text, StringA& bus, VariantList& args,
                  StringA& summary) {
  Json::Value root;
  if (!ParseJson(text, root)) return false;
  if (!root.isObject() || !root.isMember("bus") || !root.isMember("data") ||
      !root["data"].isArray()) {
    LOG(INFO) << "IPC Json Data Invalidate: " << text.str();
    return false;
  }
  // A "bus" that is not a string still gives text: 5 becomes "5" and null becomes empty.
  bus = ElementText(root["bus"]);
  const Json::Value& data = root["data"];
  for (Json::ArrayIndex i = 0; i < data.size(); ++i) {
    const Json::Value& element = data[i];
    VARIANT value;
    jrn::platform::VariantInit(&value);
    // Numbering starts at 1, so the second element begins " p2: ".
    std::string piece = " p" + std::to_string(i + 1) + ": ";
    // isInt holds only for whole values in 32-bit range: 3000000000 and 1.5 take the string branch
    // and become "3000000000" and "1.5".
    if (element.isInt()) {
      value.vt = jrn::platform::VT_I4;
      value.lVal = element.asInt();
      piece += std::to_string(value.lVal);
    } else {
      const std::string bytes = ElementText(element);
      value.vt = jrn::platform::VT_BSTR;
      value.bstrVal = jrn::base::MultiByteToWide(bytes, jrn::base::CP_ACP).str();
      piece += bytes;
    }
    // |args| and |summary| are appended to, never cleared, so earlier contents stay ahead of the
    // new ones.
    args.push_back(std::move(value));
    summary += piece;
  }
  return true;
}

StringA VariantToUtf8(const VARIANT* value) {
  if (!value || value->vt != jrn::platform::VT_BSTR || !value->bstrVal)
    return StringA();
  return jrn::base::WideToUtf8(*value->bstrVal);
}

int32_t GetJsonInt(const Json::Value& root, const char* name) {
  if (!root.isObject() || !name || !root.isMember(name)) return 0;
  const Json::Value& value = root[name];
  // Strings, doubles and values out of range give 0, just as a missing member does, so 0 alone
  // cannot tell them apart.
  return value.isInt() ? value.asInt() : 0;
}

}  // namespace JsonUtils
