#pragma once

#include <cstddef>
#include <string_view>

#include "core/common/json/value.h"
#include "core/common/result.h"

namespace kestrune::json {

// Objects and arrays nested deeper than this are refused, so that a hostile document cannot
// exhaust the stack of the code that walks the tree.
inline constexpr std::size_t kMaxDepth = 256;

// The first JSON value of a text, and whether anything but white space follows it.
struct FirstValue {
  Value value;
  bool more = false;
};

// Reads the first JSON value of text. Numbers keep their text exactly (integers of any size,
// "-0", "1.50", "1e400"); strings must be valid UTF-8; duplicate member names keep the last
// value. Fails with the reason and position when the first value is not well-formed, deeper
// than kMaxDepth, or has a number whose magnitude is beyond what the reader can take (about
// 1e4932). Whatever follows the first value only sets `more`.
Result<FirstValue> parse_first(std::string_view text);

// Reads a text that holds exactly one JSON value; fails with "more than one JSON value" when
// anything but white space follows it.
Result<Value> parse(std::string_view text);

}  // namespace kestrune::json
