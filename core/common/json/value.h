#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

// A JSON document tree that keeps every number as the text it was written with, so a document can
// be read, changed and written back without any number changing on the way.
namespace kestrune::json {

class Value;
using Array = std::vector<Value>;
// Members by name; written in this (sorted) order.
using Object = std::map<std::string, Value, std::less<>>;

// A JSON number as its text. The text always follows the JSON number grammar.
class Number {
 public:
  static Number of(std::int64_t value);
  static Number of_unsigned(std::uint64_t value);
  // The number written as text, or nothing when text is not a JSON number.
  static std::optional<Number> from_text(std::string_view text);

  const std::string& text() const { return text_; }
  // True when written without a fraction or an exponent ("1400", not "1400.0" or "14e2").
  bool is_integer() const;
  // The value of an integer that fits, or nothing.
  std::optional<std::int64_t> to_int64() const;
  std::optional<std::uint64_t> to_uint64() const;
  // The nearest double; nothing when the magnitude is beyond a double's range.
  std::optional<double> to_double() const;

  friend bool operator==(const Number&, const Number&) = default;

 private:
  explicit Number(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// True when text follows the JSON number grammar exactly.
bool is_number_text(std::string_view text);

class Value {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  Value() = default;
  Value(std::nullptr_t) {}                           // NOLINT: implicit by design
  Value(bool b) : v_(b) {}                           // NOLINT
  Value(Number n) : v_(std::move(n)) {}              // NOLINT
  Value(std::string s) : v_(std::move(s)) {}         // NOLINT
  Value(std::string_view s) : v_(std::string(s)) {}  // NOLINT
  Value(const char* s) : v_(std::string(s)) {}       // NOLINT
  Value(Array a) : v_(std::move(a)) {}               // NOLINT
  Value(Object o) : v_(std::move(o)) {}              // NOLINT
  // Integers must be made explicit (Number::of), so that 5 never turns into true.
  template <typename T>
  requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) Value(T)
  = delete;

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }
  bool is_object() const { return kind() == Kind::kObject; }
  bool is_array() const { return kind() == Kind::kArray; }
  bool is_string() const { return kind() == Kind::kString; }
  bool is_number() const { return kind() == Kind::kNumber; }
  bool is_bool() const { return kind() == Kind::kBool; }

  // The content of that kind, or nullptr when the value is of another kind.
  const bool* boolean() const { return std::get_if<bool>(&v_); }
  const Number* number() const { return std::get_if<Number>(&v_); }
  const std::string* string() const { return std::get_if<std::string>(&v_); }
  std::string* string() { return std::get_if<std::string>(&v_); }
  const Array* array() const { return std::get_if<Array>(&v_); }
  Array* array() { return std::get_if<Array>(&v_); }
  const Object* object() const { return std::get_if<Object>(&v_); }
  Object* object() { return std::get_if<Object>(&v_); }

  // The member named key of an object; nullptr when missing or when this is not an object.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  friend bool operator==(const Value& a, const Value& b);

 private:
  // The order of the alternatives is that of Kind.
  std::variant<std::nullptr_t, bool, Number, std::string, Array, Object> v_;
};

// A name for the kind, as used in messages ("object", "array", ...).
std::string_view kind_name(Value::Kind kind);

}  // namespace kestrune::json
