#pragma once

#include <string_view>

namespace kestrune::engine {

// Four dotted decimal numbers: the only IPv4 text form the engine accepts (Windows' own parser
// also takes shorthands such as "10.0.0").
inline bool dotted_quad(std::string_view s) {
  int parts = 0;
  std::size_t i = 0;
  while (i <= s.size()) {
    std::size_t j = i;
    unsigned value = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9' && j - i < 3)
      value = value * 10 + (s[j++] - '0');
    if (j == i || value > 255 || (j < s.size() && s[j] != '.')) return false;
    ++parts;
    i = j + 1;
  }
  return parts == 4;
}

}  // namespace kestrune::engine
