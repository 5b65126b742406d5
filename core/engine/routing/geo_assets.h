#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.h"
#include "core/engine/routing/geodata.h"

namespace kestrune::engine::routing {

// The list files of an asset directory ("geosite.dat", "geoip.dat"), each read at most once and
// only when a rule names one of its lists. Used while a router is built, then dropped.
class GeoAssets {
 public:
  explicit GeoAssets(std::string directory) : directory_(std::move(directory)) {}

  // The named list; "geosite:CODE@attr" filters by attribute keys (all must be present).
  Result<GeoSite> site(std::string_view code, const std::vector<std::string>& attributes);
  Result<GeoIp> ip(std::string_view code);

 private:
  Result<const std::string*> file(const std::string& name);
  std::string directory_;
  std::map<std::string, std::string> files_;
};

}  // namespace kestrune::engine::routing
