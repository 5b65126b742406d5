#pragma once

#include <optional>
#include <string>

// What the control protocol's requests carry, once decoded from their lines.
namespace kestrune::service {

// What a "start" asks for. GeoIP and GeoSite hold raw bytes.
struct StartRequest {
  std::string Config;
  std::string Name;
  std::optional<std::string> Session;
  std::string GeoIP;
  std::string GeoSite;
};

}  // namespace kestrune::service
