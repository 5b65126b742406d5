#pragma once

#include <asio/ip/address.hpp>
#include <cstdint>
#include <string>

namespace kestrune::engine {

enum class Network { tcp, udp };

// A destination host: a domain name or an IP address.
struct Address {
  std::string domain;  // set for a name; empty for an IP
  asio::ip::address ip;

  static Address of_ip(asio::ip::address a) { return Address{{}, a}; }
  static Address of_domain(std::string d) { return Address{std::move(d), {}}; }
  bool is_domain() const { return !domain.empty(); }
  std::string to_string() const { return is_domain() ? domain : ip.to_string(); }
  bool operator==(const Address&) const = default;
};

struct Destination {
  Network network = Network::tcp;
  Address address;
  std::uint16_t port = 0;

  // "host:port", with IPv6 literals in brackets.
  std::string to_string() const {
    std::string host = address.to_string();
    if (!address.is_domain() && address.ip.is_v6()) host = "[" + host + "]";
    return host + ":" + std::to_string(port);
  }
  bool operator==(const Destination&) const = default;
};

}  // namespace kestrune::engine
