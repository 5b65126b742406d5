// Reading JSON text into a tree through nlohmann's event reader, keeping every number's text.
#include "core/common/json/parse.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestrune::json {
namespace {

// The reader's own number types. long double lets magnitudes up to about 1e4932 through the
// reader's range check; the value itself is never used, only the text.
using ReaderJson = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t,
                                        std::uint64_t, long double>;

// Builds a Value tree from the reader's events.
class TreeBuilder {
 public:
  using number_integer_t = ReaderJson::number_integer_t;
  using number_unsigned_t = ReaderJson::number_unsigned_t;
  using number_float_t = ReaderJson::number_float_t;
  using string_t = ReaderJson::string_t;
  using binary_t = ReaderJson::binary_t;

  bool null() { return add(Value()); }
  bool boolean(bool b) { return add(Value(b)); }
  bool number_unsigned(number_unsigned_t v) { return add(Number::of_unsigned(v)); }
  // The reader reports only integers written with a minus sign here, so 0 was "-0".
  bool number_integer(number_integer_t v) {
    if (v == 0) return add(*Number::from_text("-0"));
    return add(Number::of(v));
  }
  bool number_float(number_float_t, const string_t& lexeme) {
    // The reader writes the locale's decimal point into its copy of the text; a number's text
    // holds nothing but digits, signs, exponent letters and that one point.
    std::string text = lexeme;
    for (char& c : text) {
      if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == 'E')) c = '.';
    }
    auto n = Number::from_text(text);
    if (!n) return fail("number text not kept");
    return add(std::move(*n));
  }
  bool string(string_t& s) { return add(Value(std::move(s))); }
  bool binary(binary_t&) { return fail("binary value"); }

  bool start_object(std::size_t) { return open(Value(Object{})); }
  bool key(string_t& k) {
    frames_.back().key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value(Array{})); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string& last_token,
                   const nlohmann::detail::exception& ex) {
    if (done_) {
      more_ = true;
      return false;
    }
    error_ = describe(ex.what(), last_token);
    return false;
  }

  bool done() const { return done_; }
  bool more() const { return more_; }
  const std::string& error() const { return error_; }
  Value take() { return std::move(root_); }

 private:
  struct Frame {
    Value container;
    std::string key;
  };

  bool fail(std::string why) {
    error_ = std::move(why);
    return false;
  }

  bool open(Value container) {
    if (frames_.size() >= kMaxDepth) {
      return fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    frames_.push_back(Frame{std::move(container), {}});
    return true;
  }

  bool close() {
    Value v = std::move(frames_.back().container);
    frames_.pop_back();
    return add(std::move(v));
  }

  bool add(Value v) {
    if (frames_.empty()) {
      root_ = std::move(v);
      done_ = true;
      return true;
    }
    Frame& top = frames_.back();
    if (Array* a = top.container.array()) {
      a->push_back(std::move(v));
    } else {
      top.container.object()->insert_or_assign(std::move(top.key), std::move(v));
    }
    return true;
  }

  // The reader's message without its "[json.exception....] " tag and without the echo of the
  // text it had read, which may be part of a secret.
  static std::string describe(std::string what, const std::string& last_token) {
    if (!what.empty() && what.front() == '[') {
      auto end = what.find("] ");
      if (end != std::string::npos) what.erase(0, end + 2);
    }
    const std::string echo = "; last read: '" + last_token + "'";
    auto at = what.find(echo);
    if (at != std::string::npos) what.erase(at, echo.size());
    return what;
  }

  std::vector<Frame> frames_;
  Value root_;
  bool done_ = false;
  bool more_ = false;
  std::string error_;
};

}  // namespace

Result<FirstValue> parse_first(std::string_view text) {
  TreeBuilder builder;
  ReaderJson::sax_parse(text.begin(), text.end(), &builder);
  if (!builder.done()) {
    return Error(builder.error().empty() ? "invalid JSON" : builder.error());
  }
  FirstValue first;
  first.value = builder.take();
  // The reader takes a NUL byte for the end of the text. A NUL cannot stand inside a well-formed
  // value, so one anywhere means that something follows the value.
  first.more = builder.more() || text.find('\0') != std::string_view::npos;
  return first;
}

Result<Value> parse(std::string_view text) {
  auto first = parse_first(text);
  if (!first) return first.error();
  if (first->more) return Error("more than one JSON value");
  return std::move(first->value);
}

}  // namespace kestrune::json
