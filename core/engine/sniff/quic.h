#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/engine/sniff/sniff.h"

namespace kestrune::engine::sniff {

// The server name in the ClientHello of a client's QUIC Initial packets (versions 1 and 2).
// datagrams: the first datagrams of a UDP session, in order; the ClientHello may span several
// Initial packets, coalesced in one datagram or spread over a few. need_more means the CRYPTO
// data seen so far is a start of a ClientHello: pass the next datagram too.
Outcome sniff_quic(std::span<const Bytes> datagrams);

// The client's Initial packet protection for a destination connection id.
struct InitialKeys {
  std::array<std::uint8_t, 16> key{};
  std::array<std::uint8_t, 12> iv{};
  std::array<std::uint8_t, 16> hp{};
};
std::optional<InitialKeys> client_initial_keys(Bytes dcid, std::uint32_t version);

}  // namespace kestrune::engine::sniff
