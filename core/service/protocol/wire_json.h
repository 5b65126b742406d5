#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A strict reader of JSON text (RFC 8259) that works on the text in place: strings are given as
// views of their raw bytes, so a request line of many megabytes is read without being copied.
// Every method checks what it consumes; text it accepts is exactly what a conforming parser
// accepts (no byte order mark, no comments, UTF-8 checked, paired surrogate escapes).
namespace kestrune::service::json_text {

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  // Skips white space; the next byte, or '\0' at the end.
  char peek();
  bool atEnd() {
    peek();
    return i_ >= s_.size();
  }
  std::size_t position() const { return i_; }

  // Each consumes one value of its kind, or fails.
  bool skipValue();
  // A string; raw is what stands between the quotes, escaped tells whether it holds escapes.
  bool string(std::string_view& raw, bool& escaped);
  // A number that is an integer in range; false for any other number.
  bool integer(std::int64_t& value);
  bool null();

  // An object: calls member(key) for every member, with the reader positioned at its value,
  // which member must consume. Stops with false when member does or the text is not an object.
  template <typename F>
  bool object(F&& member) {
    if (peek() != '{') return false;
    ++i_;
    if (peek() == '}') {
      ++i_;
      return true;
    }
    std::string decoded;
    for (;;) {
      std::string_view raw;
      bool escaped = false;
      if (peek() != '"' || !string(raw, escaped)) return false;
      if (peek() != ':') return false;
      ++i_;
      std::string_view key = raw;
      if (escaped) {
        decoded = unescape(raw);
        key = decoded;
      }
      if (!member(key)) return false;
      char c = peek();
      if (c != ',' && c != '}') return false;
      ++i_;
      if (c == '}') return true;
    }
  }

  // The text of a string's raw bytes (accepted by string) with its escapes resolved.
  static std::string unescape(std::string_view raw);

 private:
  bool number();
  bool literal(std::string_view word);
  bool key();

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace kestrune::service::json_text
