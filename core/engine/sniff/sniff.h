#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrune::engine::sniff {

// What a sniffer made of the first bytes of a connection.
enum class Status {
  found,      // name holds the domain the client asked for (lower case, no final dot)
  need_more,  // the bytes so far are a prefix of something this sniffer reads: wait for more
  no_match,   // not this protocol, or it names no domain
};

struct Outcome {
  Status status = Status::no_match;
  std::string name;
  std::string protocol;  // "http", "tls" or "quic" when found

  static Outcome found(std::string name, std::string protocol) {
    return {Status::found, std::move(name), std::move(protocol)};
  }
  static Outcome need_more() { return {Status::need_more, {}, {}}; }
  static Outcome no_match() { return {}; }
};

using Bytes = std::span<const std::uint8_t>;

// A server name as a routing domain: letters, digits, '-', '_' and '.', 1 to 253 characters,
// not an IP literal. Returns the lower-cased name without a final dot, or an empty string.
std::string routable_name(std::string_view name);

}  // namespace kestrune::engine::sniff
