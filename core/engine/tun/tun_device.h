#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/buffer.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/common/result.h"

namespace kestrune::engine::tun {

struct TunOptions {
  std::string name;  // the adapter to create (or open)
  int mtu = 1500;
  // Linux: a TUN descriptor opened elsewhere, used as it is (the device keeps its own copy);
  // -1: the device creates the adapter by name.
  int descriptor = -1;
};

// The virtual adapter: IP packets in both directions, no headers around them.
class Device {
 public:
  using PacketHandler = std::function<void(const std::uint8_t* packet, std::size_t size)>;

  virtual ~Device() = default;
  virtual const std::string& name() const = 0;
  // Hands every packet the OS sends into the adapter to on_packet, on the executor the device was
  // opened with. Packets flow once the adapter's carrier is up.
  virtual void start(PacketHandler on_packet) = 0;
  // Sends one packet to the OS. Called on the executor; a packet the adapter cannot take now
  // (carrier down, queue full) is dropped, as a link would.
  void write(const std::uint8_t* packet, std::size_t size) {
    asio::const_buffer whole(packet, size);
    write_parts({&whole, 1}, 0, false);
  }

  // Offloads, where the device has them (Linux TUN with the virtio-net header).
  virtual bool offloads() const { return false; }
  // Like write() for a packet in pieces that follow one another (say its headers, then its
  // payload where it lies), sent as one packet without joining them first where the device can
  // gather. segment_size and checksum_partial only when offloads(): a TCP packet whose payload
  // the OS cuts into segments of segment_size (0: send it as it is), and a transport checksum
  // field holding only the folded pseudo-header sum for the OS to complete. The transport
  // header follows the IP header directly, and the first piece holds both.
  virtual void write_parts(std::span<const asio::const_buffer> parts, std::uint16_t segment_size,
                           bool checksum_partial) = 0;
  // Like start(), but a packet whose transport checksum the OS vouches for (it left the checksum
  // to the device, or checked it) goes to on_trusted as it is, checksum field possibly
  // incomplete. A device without offloads hands every packet to on_packet.
  virtual void start_with_trusted(PacketHandler on_packet, PacketHandler on_trusted) {
    (void)on_trusted;
    start(std::move(on_packet));
  }
  // Stops reading and releases the adapter: once closed, no adapter of its name remains (unless
  // it came from a descriptor someone else still holds, or other queues of it are still open).
  // Called on the executor.
  virtual void close() = 0;
};

Result<std::unique_ptr<Device>> open_device(asio::any_io_executor executor,
                                            const TunOptions& options);

// Opens the adapter with up to one queue per executor, queue i running on executors[i], each a
// Device of its own that reads and writes the adapter's packets independently. Linux: a
// multi-queue TUN, whose kernel spreads the flows over the queues and keeps each on the queue
// its replies were last written to; the adapter remains until every queue is closed. One queue
// where the adapter cannot have more (a descriptor opened without multi-queue, Windows).
Result<std::vector<std::unique_ptr<Device>>> open_queues(
    const std::vector<asio::any_io_executor>& executors, const TunOptions& options);

}  // namespace kestrune::engine::tun
