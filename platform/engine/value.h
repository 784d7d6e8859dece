// Typed values carried by process messages: the list values of the embedded
// browser (null, bool, int, double, string, binary, dictionary, list).
// Plain values: copies are deep, no sharing between threads.
#ifndef JRN_PLATFORM_ENGINE_VALUE_H_
#define JRN_PLATFORM_ENGINE_VALUE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace jrn::engine {

enum ValueType {
  VTYPE_INVALID = 0,
  VTYPE_NULL,
  VTYPE_BOOL,
  VTYPE_INT,
  VTYPE_DOUBLE,
  VTYPE_STRING,
  VTYPE_BINARY,
  VTYPE_DICTIONARY,
  VTYPE_LIST,
};

class ListValue;
class DictionaryValue;

class Value {
 public:
  Value();  // null
  Value(const Value& other);
  Value(Value&&) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&&) noexcept;
  ~Value();

  static Value Null() { return Value(); }
  static Value Bool(bool v);
  static Value Int(int32_t v);
  static Value Double(double v);
  static Value String(std::string utf8);
  static Value Binary(std::vector<uint8_t> bytes);
  static Value Dictionary(DictionaryValue dict);
  static Value List(ListValue list);

  ValueType type() const { return type_; }
  // Each getter gives the type's zero value ("" / false / 0 / empty) when
  // the value holds another type.
  bool GetBool() const;
  int32_t GetInt() const;
  double GetDouble() const;
  const std::string& GetString() const;  // UTF-8
  const std::vector<uint8_t>& GetBinary() const;
  const DictionaryValue& GetDictionary() const;
  const ListValue& GetList() const;

  bool operator==(const Value& other) const;

 private:
  ValueType type_ = VTYPE_NULL;
  bool bool_ = false;
  int32_t int_ = 0;
  double double_ = 0;
  std::string string_;
  std::vector<uint8_t> binary_;
  std::unique_ptr<DictionaryValue> dict_;
  std::unique_ptr<ListValue> list_;
};

// Positions 0..size-1. Setting past the end grows the list and fills the
// gap with nulls, as the embedded browser's lists do.
class ListValue {
 public:
  size_t GetSize() const { return values_.size(); }
  void SetSize(size_t size) { values_.resize(size); }
  bool empty() const { return values_.empty(); }
  // VTYPE_INVALID for a position beyond the end.
  ValueType GetType(size_t index) const;
  const Value& Get(size_t index) const;  // a null for a position beyond the end
  bool GetBool(size_t index) const { return Get(index).GetBool(); }
  int32_t GetInt(size_t index) const { return Get(index).GetInt(); }
  double GetDouble(size_t index) const { return Get(index).GetDouble(); }
  const std::string& GetString(size_t index) const { return Get(index).GetString(); }

  void Set(size_t index, Value value);
  void SetNull(size_t index) { Set(index, Value()); }
  void SetBool(size_t index, bool v) { Set(index, Value::Bool(v)); }
  void SetInt(size_t index, int32_t v) { Set(index, Value::Int(v)); }
  void SetDouble(size_t index, double v) { Set(index, Value::Double(v)); }
  void SetString(size_t index, std::string v) { Set(index, Value::String(std::move(v))); }
  void Append(Value value) { values_.push_back(std::move(value)); }

  const std::vector<Value>& values() const { return values_; }
  bool operator==(const ListValue& other) const { return values_ == other.values_; }

 private:
  std::vector<Value> values_;
};

class DictionaryValue {
 public:
  void Set(const std::string& key, Value value) { members_[key] = std::move(value); }
  const std::map<std::string, Value>& members() const { return members_; }
  bool operator==(const DictionaryValue& other) const { return members_ == other.members_; }

 private:
  std::map<std::string, Value> members_;
};

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_VALUE_H_
