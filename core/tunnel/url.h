#pragma once

#include <cstdint>
#include <string>

#include "core/common/result.h"

namespace kestrune::tunnel {

// An http or https URL, split as the probe needs it.
struct Url {
  std::string scheme;  // "http" or "https"
  std::string host;    // without brackets for IPv6
  std::uint16_t port = 0;
  std::string target;  // path and query, at least "/"

  // host, or host:port when the port is not the scheme's default (for the Host header)
  std::string Authority() const;
  std::string ToString() const;
};

Result<Url> ParseUrl(const std::string& text);
// A redirect's Location, which may be relative to the URL it came from.
Result<Url> ResolveLocation(const Url& base, const std::string& location);

}  // namespace kestrune::tunnel
