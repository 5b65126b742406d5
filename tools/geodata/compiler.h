#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.h"
#include "core/engine/routing/geodata.h"

namespace kestrune::geodata {

using engine::routing::GeoDomain;

// An "include:LIST @attr @-attr" line: the entries of LIST that carry every @attr and none of
// the @-attr ones.
struct Include {
  std::string list;
  std::vector<std::string> require;
  std::vector<std::string> exclude;
};

// One domain-list file. Entries with "&OTHER" also belong to the list OTHER.
struct Source {
  std::vector<GeoDomain> domains;
  std::vector<Include> includes;
  std::map<std::string, std::vector<GeoDomain>> affiliations;
};

// Parses the text of a domain-list file; errors name the line.
Result<Source> parse_source(std::string_view text);

// Builds routing lists from the source data:
//   domain-lists/data/NAME    one domain list per file
//   country-ip-blocks/ipv4/CC.cidr, country-ip-blocks/ipv6/CC.cidr
class Compiler {
 public:
  explicit Compiler(std::filesystem::path dataDirectory) : data_(std::move(dataDirectory)) {}

  // The domain list NAME with its includes and affiliations resolved, duplicates removed and
  // entries sorted; its code is NAME upper-cased.
  Result<engine::routing::GeoSite> site(const std::string& name);
  // The blocks of a country code, or the private and special ranges for "private".
  Result<engine::routing::GeoIp> ip(const std::string& code);

 private:
  Result<void> load_sources();
  Result<std::vector<GeoDomain>> resolve(const std::string& name, std::set<std::string>& visiting);

  std::filesystem::path data_;
  bool loaded_ = false;
  std::map<std::string, Source> sources_;
  std::map<std::string, std::vector<GeoDomain>> affiliated_;
  std::map<std::string, std::vector<GeoDomain>> resolved_;
};

// The private and special-purpose blocks of "geoip:private", as text.
const std::vector<std::string_view>& private_blocks();

// True for a list name that is safe as part of a file name.
bool valid_list_name(std::string_view name);

}  // namespace kestrune::geodata
