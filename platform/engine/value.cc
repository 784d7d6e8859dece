/*
 * Implements the typed value tree carried by process messages. Each Value holds a type tag plus
 * one slot per kind, with dictionaries and lists owned through unique pointers, so copy
 * construction and assignment rebuild them deeply. Factories set the tag and the one matching
 * slot. Getters check the tag and otherwise return references to file-scope empty constants, so a
 * mismatched read never allocates. ListValue lookups fall back to a shared null for positions past
 * the end, and its Set grows the vector with default (null) Values.
 */
#include "platform/engine/value.h"

namespace jrn::engine {

namespace {
// Shared empties returned by reference from getters on a type mismatch; they live for the whole
// program, so those references stay valid.
const std::string kEmptyString;
const std::vector<uint8_t> kEmptyBinary;
const DictionaryValue kEmptyDictionary;
const ListValue kEmptyList;
// Default-constructed, so it is a null Value; ListValue::Get returns it for any position past the
// end.
const Value kNullValue;
}  // namespace

Value::Value() = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

// Copy construction goes through the copy assignment below, so both paths share the deep copy of
// the dictionary and list slots.
Value::Value(const Value& other) { *this = other; }

// Every slot is copied whatever the tag; nested dictionaries and lists get freshly owned copies,
// so the two Values share nothing afterwards.
Value& Value::operator=(const Value& other) {
  if (this == &other) return *this;
  type_ = other.type_;
  bool_ = other.bool_;
  int_ = other.int_;
  double_ = other.double_;
  string_ = other.string_;
  binary_ = other.binary_;
  dict_ = other.dict_ ? std::make_unique<DictionaryValue>(*other.dict_) : nullptr;
  list_ = other.list_ ? std::make_unique<ListValue>(*other.list_) : nullptr;
  return *this;
}

// Each factory starts from a null Value and sets only the tag and its matching slot; Int(7) gives
// VTYPE_INT with int_ 7 and every other slot at its default.
Value Value::Bool(bool v) { Value r; r.type_ = VTYPE_BOOL; r.bool_ = v; return r; }
Value Value::Int(int32_t v) { Value r; r.type_ = VTYPE_INT; r.int_ = v; return r; }
Value Value::Double(double v) { Value r; r.type_ = VTYPE_DOUBLE; r.double_ = v; return r; }

Value Value::String(std::string utf8) {
  Value r;
  r.type_ = VTYPE_STRING;
  r.string_ = std::move(utf8);
  return r;
}

Value Value::Binary(std::vector<uint8_t> bytes) {
  Value r;
  r.type_ = VTYPE_BINARY;
  r.binary_ = std::move(bytes);
  return r;
}

Value Value::Dictionary(DictionaryValue dict) {
  Value r;
  r.type_ = VTYPE_DICTIONARY;
  r.dict_ = std::make_unique<DictionaryValue>(std::move(dict));
  return r;
}

Value Value::List(ListValue list) {
  Value r;
  r.type_ = VTYPE_LIST;
  r.list_ = std::make_unique<ListValue>(std::move(list));
  return r;
}

// False both for a false bool and for any non-bool value, so Int(1).GetBool() is false.
bool Value::GetBool() const { return type_ == VTYPE_BOOL && bool_; }
int32_t Value::GetInt() const { return type_ == VTYPE_INT ? int_ : 0; }
double Value::GetDouble() const { return type_ == VTYPE_DOUBLE ? double_ : 0; }
const std::string& Value::GetString() const {
  return type_ == VTYPE_STRING ? string_ : kEmptyString;
}
const std::vector<uint8_t>& Value::GetBinary() const {
  return type_ == VTYPE_BINARY ? binary_ : kEmptyBinary;
}
// The pointer check covers a moved-from dictionary Value, which keeps its tag but has a null
// dict_; it then reads as empty.
const DictionaryValue& Value::GetDictionary() const {
  return type_ == VTYPE_DICTIONARY && dict_ ? *dict_ : kEmptyDictionary;
}
const ListValue& Value::GetList() const {
  return type_ == VTYPE_LIST && list_ ? *list_ : kEmptyList;
}

// Different types never compare equal, so Int(1) != Double(1.0); two nulls compare equal through
// the default branch, and nested containers compare through their getters, which read a null
// pointer as empty.
bool Value::operator==(const Value& other) const {
  if (type_ != other.type_) return false;
  switch (type_) {
    case VTYPE_BOOL: return bool_ == other.bool_;
    case VTYPE_INT: return int_ == other.int_;
    case VTYPE_DOUBLE: return double_ == other.double_;
    case VTYPE_STRING: return string_ == other.string_;
    case VTYPE_BINARY: return binary_ == other.binary_;
    case VTYPE_DICTIONARY: return GetDictionary() == other.GetDictionary();
    case VTYPE_LIST: return GetList() == other.GetList();
    default: return true;
  }
}

// Past the end gives VTYPE_INVALID, which tells a missing position apart from a stored null
// (VTYPE_NULL).
ValueType ListValue::GetType(size_t index) const {
  return index < values_.size() ? values_[index].type() : VTYPE_INVALID;
}

const Value& ListValue::Get(size_t index) const {
  return index < values_.size() ? values_[index] : kNullValue;
}

// Set(3, v) on a two-element list resizes it to four, leaving position 2 null, then stores v at 3;
// a position already present is overwritten.
void ListValue::Set(size_t index, Value value) {
  if (index >= values_.size()) values_.resize(index + 1);
  values_[index] = std::move(value);
}

}  // namespace jrn::engine
