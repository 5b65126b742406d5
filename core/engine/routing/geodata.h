#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.h"
#include "core/engine/routing/domain_matcher.h"

namespace kestrune::engine::routing {

// The routing-list files ("geosite.dat", "geoip.dat"): protobuf messages
//   GeoSiteList { repeated GeoSite entry = 1; }  GeoSite { string code = 1; repeated Domain domain
//   = 2; } Domain { Type type = 1; string value = 2; repeated Attribute attribute = 3; } Attribute
//   { string key = 1; oneof { bool bool_value = 2; int64 int_value = 3; } } GeoIPList { repeated
//   GeoIP entry = 1; }  GeoIP { string code = 1; repeated CIDR cidr = 2;
//                                                    bool reverse_match = 3; }
//   CIDR { bytes ip = 1; uint32 prefix = 2; }
// Two files of one kind joined end to end are one list, since the top level is a repeated field.

struct GeoDomain {
  DomainKind kind = DomainKind::substring;
  std::string value;
  std::vector<std::string> attributes;  // attribute keys
};

struct GeoCidr {
  std::string ip;  // 4 or 16 bytes
  unsigned prefix = 0;
};

struct GeoSite {
  std::string code;
  std::vector<GeoDomain> domains;
};

struct GeoIp {
  std::string code;
  std::vector<GeoCidr> cidrs;
  bool reverse_match = false;
};

// Upper-cases ASCII letters: list codes are compared in that form.
std::string upper_code(std::string_view code);

// The entries of a list file whose code equals code (compared upper-cased), merged into one;
// nullopt when no entry has that code. Only matching entries are decoded. Malformed input fails.
Result<std::optional<GeoSite>> read_geosite(std::string_view file, std::string_view code);
Result<std::optional<GeoIp>> read_geoip(std::string_view file, std::string_view code);

// The codes of every entry in a list file, in file order.
Result<std::vector<std::string>> read_codes(std::string_view file);

// Serialized single-entry lists (what the list compiler writes, one file per list).
std::string write_geosite(const GeoSite& site);
std::string write_geoip(const GeoIp& ip);

}  // namespace kestrune::engine::routing
