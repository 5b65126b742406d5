/*
 * Loads geosite.dat and geoip.dat on demand and picks single lists out of them. Both lookups go
 * through file, which caches the raw bytes by name, while the decoding is done again on each call.
 * A code the file doesn't hold is an error here, unlike in the readers below, which return nullopt
 * for it.
 */
#include "core/engine/routing/geo_assets.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/common/quote.h"

namespace kestrune::engine::routing {

Result<const std::string*> GeoAssets::file(const std::string& name) {
  if (auto it = files_.find(name); it != files_.end()) return &it->second;
  if (directory_.empty()) return Error("no asset directory for " + name);
  std::ifstream in(directory_ + "/" + name, std::ios::binary);
  if (!in) return Error(name + " can't be read");
  std::ostringstream data;
  data << in.rdbuf();
  if (in.bad()) return Error(name + " can't be read");
  // Map entries don't move when others are added, so the pointer stays valid while files_ holds
  // the entry. A failed read stores nothing and is tried again next time.
  return &(files_[name] = std::move(data).str());
}

Result<GeoSite> GeoAssets::site(std::string_view code, const std::vector<std::string>& attributes) {
  auto data = file("geosite.dat");
  if (!data) return data.error();
  auto site = read_geosite(**data, code);
  if (!site) return Error::wrap("geosite.dat: ", site.error());
  if (!*site) return Error(quote("geosite:" + std::string(code)) + " isn't in geosite.dat");
  GeoSite out = std::move(**site);
  if (!attributes.empty()) {
    std::erase_if(out.domains, [&](const GeoDomain& d) {
      // With ads and cn asked for, a domain tagged only ads is dropped.
      return !std::all_of(attributes.begin(), attributes.end(), [&](const std::string& a) {
        return std::find(d.attributes.begin(), d.attributes.end(), a) != d.attributes.end();
      });
    });
  }
  return out;
}

Result<GeoIp> GeoAssets::ip(std::string_view code) {
  auto data = file("geoip.dat");
  if (!data) return data.error();
  auto ip = read_geoip(**data, code);
  if (!ip) return Error::wrap("geoip.dat: ", ip.error());
  if (!*ip) return Error(quote("geoip:" + std::string(code)) + " isn't in geoip.dat");
  return std::move(**ip);
}

}  // namespace kestrune::engine::routing
