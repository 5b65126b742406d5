#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/buffer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "core/engine/common/destination.h"
#include "core/engine/common/stream.h"

namespace kestrune::engine::netstack {

struct StackOptions {
  std::size_t mtu = 1500;
  // A TCP flow with no segment from the OS and no progress for this long is reset.
  std::chrono::milliseconds tcp_idle_timeout{300'000};
  // A handshake the OS does not finish (SYN-RECEIVED) is dropped after this.
  std::chrono::milliseconds tcp_handshake_timeout{10'000};
  // A flow closed by us whose peer never sends its FIN (FIN-WAIT-2) is dropped after this.
  std::chrono::milliseconds tcp_fin_timeout{60'000};
  // How long a fully closed flow still answers retransmitted FINs.
  std::chrono::milliseconds tcp_time_wait{1'000};
  // Retransmission timeout bounds; the OS is on a local link, so the minimum is small.
  std::chrono::milliseconds tcp_min_rto{50};
  std::chrono::milliseconds tcp_initial_rto{200};
  std::chrono::milliseconds tcp_max_rto{10'000};
  int tcp_max_retransmits = 10;
  // Per-flow buffers (rounded up to a power of two between 16 KiB and 1 MiB). The receive
  // buffer's free space is the window we advertise; both are allocated only while they hold data.
  std::size_t tcp_receive_buffer = 256 * 1024;
  std::size_t tcp_send_buffer = 256 * 1024;
  // A UDP session with no datagram either way for this long is closed.
  std::chrono::milliseconds udp_idle_timeout{60'000};
  // Datagrams queued for a session's reader beyond this are dropped.
  std::size_t udp_receive_buffer = 128 * 1024;
  // The device finishes packets for us (Linux TUN with the virtio-net header): TCP data then
  // leaves as packets of up to 64 KiB that the device cuts into MSS-sized segments, and TCP
  // checksums hold only the pseudo-header sum for the device to complete. Only with an
  // OffloadOutput or GatherOutput (the plain Output ignores it).
  bool device_offload = false;
};

// What the device must do to a packet before it reaches the OS, on top of sending it.
struct PacketOffload {
  // Non-zero: a TCP packet longer than one segment; the device cuts its payload into segments
  // of this size, each with a copy of the headers (sequence number, lengths, IP id adjusted).
  std::uint16_t segment_size = 0;
  // The checksum field of the transport header (right after the IP header, which has no
  // extension headers) holds the folded pseudo-header sum; the device adds the sum of the
  // transport header and payload.
  bool checksum_partial = false;
};

// A flow the stack accepted from the OS side of the TUN: where the OS meant it to go (to) and
// who opened it (from).
struct FlowEnds {
  Destination to;
  Destination from;
};

// Our user-space IPv4/IPv6 endpoint stack. The OS's own TCP/UDP stack on the other side of the
// TUN is its peer: every TCP connection and UDP session the OS opens into the adapter is
// terminated here and handed on as a Stream or PacketConn. A TCP flow is handed on once the
// handshake completes; closing its stream sends RST when received data is still unread, else
// FIN after what was written. ICMP, IP fragments and unknown IPv6 extension headers are dropped.
// Several stacks may run side by side (say one per TUN queue and thread); they share nothing.
class Stack {
 public:
  struct Handler {
    std::function<void(StreamPtr, FlowEnds)> on_tcp;
    // A new UDP session per (source, destination) pair; replies sent on it come from that
    // destination (or from any address the send names). receive() reports in `from` the
    // destination the OS sent the datagram to.
    std::function<void(PacketConnPtr, FlowEnds)> on_udp;
  };
  // Writes one IP packet towards the OS.
  using Output = std::function<void(const std::uint8_t* packet, std::size_t size)>;
  // The same, for a device that segments and checksums (StackOptions::device_offload).
  using OffloadOutput = std::function<void(const std::uint8_t* packet, std::size_t size,
                                           const PacketOffload& offload)>;
  // The same with the packet in pieces that follow one another: the headers first (whole, in
  // the first piece), then the payload where it lies in the flow's buffers, so that the device
  // gathers it without another copy. The pieces are valid only during the call.
  using PacketParts = std::span<const asio::const_buffer>;
  using GatherOutput = std::function<void(PacketParts parts, const PacketOffload& offload)>;

  static std::unique_ptr<Stack> create(asio::any_io_executor executor, Output output,
                                       Handler handler, StackOptions options = {});
  static std::unique_ptr<Stack> create(asio::any_io_executor executor, OffloadOutput output,
                                       Handler handler, StackOptions options = {});
  static std::unique_ptr<Stack> create(asio::any_io_executor executor, GatherOutput output,
                                       Handler handler, StackOptions options = {});
  virtual ~Stack() = default;
  // One IP packet read from the TUN. The stack, its streams and packet conns run on the
  // executor given to create(): call them only from there.
  virtual void input(const std::uint8_t* packet, std::size_t size) = 0;
  // The same for a packet whose transport checksum the device vouches for (the OS left it to
  // the device, or checked it): it is not verified again, and its checksum field may hold
  // anything. Packets may be up to 64 KiB, larger than the MTU (the OS's segmentation offload).
  virtual void input_trusted(const std::uint8_t* packet, std::size_t size) = 0;
  // True when the packet belongs to a TCP flow this stack has (in any state, time-wait too).
  virtual bool has_tcp_flow(const std::uint8_t* packet, std::size_t size) const = 0;
  // Resets every flow and releases all state; no callback runs afterwards.
  virtual void close() = 0;
};

}  // namespace kestrune::engine::netstack
