#pragma once

// Lines out of the bytes a test client has received, for the server's tests.
#include <optional>
#include <string>

namespace kestrune::service::testing {

// The first whole line of buffer, taken out of it without its line feed; nothing while there is
// no line feed yet.
inline std::optional<std::string> takeLine(std::string& buffer) {
  std::size_t lf = buffer.find('\n');
  if (lf == std::string::npos) return std::nullopt;
  std::string out = buffer.substr(0, lf);
  buffer.erase(0, lf + 1);
  return out;
}

}  // namespace kestrune::service::testing
