#pragma once

#include <asio/any_io_executor.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/engine/common/destination.h"
#include "core/engine/common/stream.h"

namespace kestrune::engine::netstack {

struct StackOptions {
  std::size_t mtu = 1500;
};

// A flow the stack accepted from the OS side of the TUN: where the OS meant it to go (to) and
// who opened it (from).
struct FlowEnds {
  Destination to;
  Destination from;
};

// Our user-space IPv4/IPv6 endpoint stack. The OS's own TCP/UDP stack on the other side of the
// TUN is its peer: every TCP connection and UDP session the OS opens into the adapter is
// terminated here and handed on as a Stream or PacketConn.
class Stack {
 public:
  struct Handler {
    std::function<void(StreamPtr, FlowEnds)> on_tcp;
    // A new UDP session per (source, destination) pair; replies sent on it come from that
    // destination (or from any address the send names).
    std::function<void(PacketConnPtr, FlowEnds)> on_udp;
  };
  // Writes one IP packet towards the OS.
  using Output = std::function<void(const std::uint8_t* packet, std::size_t size)>;

  static std::unique_ptr<Stack> create(asio::any_io_executor executor, Output output,
                                       Handler handler, StackOptions options = {});
  virtual ~Stack() = default;
  // One IP packet read from the TUN.
  virtual void input(const std::uint8_t* packet, std::size_t size) = 0;
  // Resets every flow and releases all state; no callback runs afterwards.
  virtual void close() = 0;
};

}  // namespace kestrune::engine::netstack
