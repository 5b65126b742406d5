// The JSON tree's values: numbers kept as their text, and member lookup.
#include "core/common/json/value.h"

#include <charconv>

namespace kestrune::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Walks one index through sign, integer part, optional fraction and optional exponent. "-1E-7"
// moves it past "-", "1", "E", "-" and "7" to the end, so it passes.
bool is_number_text(std::string_view t) {
  std::size_t i = 0;
  const std::size_t n = t.size();
  if (i < n && t[i] == '-') ++i;
  if (i >= n) return false;
  // A leading zero stands alone: for "01" the index stays at 1, and the check at the end refuses
  // the leftover "1".
  if (t[i] == '0') {
    ++i;
  } else if (is_digit(t[i])) {
    while (i < n && is_digit(t[i])) ++i;
  } else {
    return false;
  }
  if (i < n && t[i] == '.') {
    ++i;
    if (i >= n || !is_digit(t[i])) return false;
    while (i < n && is_digit(t[i])) ++i;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (i >= n || !is_digit(t[i])) return false;
    while (i < n && is_digit(t[i])) ++i;
  }
  // Leftover characters refuse the text, such as the space in "1 ".
  return i == n;
}

Number Number::of(std::int64_t value) { return Number(std::to_string(value)); }

Number Number::of_unsigned(std::uint64_t value) { return Number(std::to_string(value)); }

std::optional<Number> Number::from_text(std::string_view text) {
  if (!is_number_text(text)) return std::nullopt;
  return Number(std::string(text));
}

bool Number::is_integer() const { return text_.find_first_of(".eE") == std::string::npos; }

std::optional<std::int64_t> Number::to_int64() const {
  if (!is_integer()) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), v);
  // Both conditions matter: ec catches overflow, as with "9223372036854775808", and end shows
  // whether the whole text was used.
  if (ec != std::errc() || end != text_.data() + text_.size()) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> Number::to_uint64() const {
  // front() relies on the text never being empty, which the number grammar ensures. The sign alone
  // decides, so "-0" gives nothing here but 0 from to_int64.
  if (!is_integer() || text_.front() == '-') return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), v);
  if (ec != std::errc() || end != text_.data() + text_.size()) return std::nullopt;
  return v;
}

std::optional<double> Number::to_double() const {
  double v = 0;
  auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), v);
  // Too small a magnitude reads as zero; too large a one is refused.
  if (ec == std::errc::result_out_of_range) {
    std::size_t e = text_.find_first_of("eE");
    // The character after the "e" exists, because the grammar demands a digit there. "1e-400" has
    // "-" and becomes 0.0, while "1e400" gives nothing.
    bool tiny = e != std::string::npos && text_[e + 1] == '-';
    if (tiny) return text_.front() == '-' ? -0.0 : 0.0;
    return std::nullopt;
  }
  if (ec != std::errc() || end != text_.data() + text_.size()) return std::nullopt;
  return v;
}

const Value* Value::find(std::string_view key) const {
  const Object* o = object();
  if (o == nullptr) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

Value* Value::find(std::string_view key) {
  // The cast to const picks the other overload; without it this would call itself forever.
  return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

// The variant compares the kind first, then the content, so arrays and objects are compared member
// by member through this same operator.
bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

std::string_view kind_name(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::kNull:
      return "null";
    case Value::Kind::kBool:
      return "boolean";
    case Value::Kind::kNumber:
      return "number";
    case Value::Kind::kString:
      return "string";
    case Value::Kind::kArray:
      return "array";
    case Value::Kind::kObject:
      return "object";
  }
  return "value";
}

}  // namespace kestrune::json
