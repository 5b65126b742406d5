#pragma once

#include <asio/ip/address.hpp>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/common/result.h"
#include "core/engine/common/destination.h"

namespace kestrune::engine::dns {

enum class QueryStrategy { UseIP, UseIPv4, UseIPv6 };

// One of "servers": "1.1.1.1", "8.8.8.8:53", "udp://1.1.1.1", "tcp://[2606:4700::1111]:53".
struct Server {
  Network network = Network::udp;
  asio::ip::address ip;
  std::uint16_t port = 53;
};

// The "dns" section.
struct Settings {
  std::vector<Server> servers;
  // Lower-case name without a final dot → addresses ("hosts": one address or a list). A value
  // that is a name instead of an address makes the key an alias of that name.
  std::map<std::string, std::vector<std::string>> hosts;
  QueryStrategy queryStrategy = QueryStrategy::UseIP;

  // dns: the "dns" object or null. Errors read "config: ...".
  static Result<Settings> parse(const nlohmann::json& dns);
  // The same from the members of an already decoded "dns" section.
  static Result<Settings> make(const std::vector<std::string>& servers,
                               const std::map<std::string, std::vector<std::string>>& hosts,
                               const std::string& queryStrategy);
};

Result<Server> parse_server(const std::string& text);
Result<QueryStrategy> parse_strategy(const std::string& text);

}  // namespace kestrune::engine::dns
