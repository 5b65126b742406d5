#pragma once

#include <string>

#include "core/common/json/value.h"

namespace kestrune::json {

// Compact JSON: no white space, object members in sorted order, numbers as their text. Strings
// are escaped as JSON requires; bytes that are not valid UTF-8 are written as U+FFFD, so the
// output is always valid JSON.
std::string encode(const Value& value);
void encode_to(std::string& out, const Value& value);

}  // namespace kestrune::json
