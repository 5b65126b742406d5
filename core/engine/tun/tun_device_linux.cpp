#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/engine/tun/carrier_linux.h"
#include "core/engine/tun/tun_device.h"

namespace kestrune::engine::tun {
namespace {

constexpr int kBurst = 64;

// The offload header before each packet (struct virtio_net_hdr; its kernel header does not
// compile as C++).
struct VnetHeader {
  std::uint8_t flags;
  std::uint8_t gso_type;
  std::uint16_t hdr_len;
  std::uint16_t gso_size;
  std::uint16_t csum_start;
  std::uint16_t csum_offset;
};
static_assert(sizeof(VnetHeader) == 10);
constexpr std::uint8_t kNeedsChecksum = 1;
constexpr std::uint8_t kDataValid = 2;
constexpr std::uint8_t kGsoTcpV4 = 1;
constexpr std::uint8_t kGsoTcpV6 = 4;
constexpr std::uint8_t kProtoTcp = 6;
constexpr std::uint8_t kProtoUdp = 17;

Error os_error(const std::string& what) { return Error(what + ": " + std::strerror(errno)); }

// Sets the MTU of the interface; the adapter's own MTU bounds what the OS sends into it.
Result<void> set_mtu(const std::string& name, int mtu) {
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return os_error("tun mtu");
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
  ifr.ifr_mtu = mtu;
  int rc = ::ioctl(s, SIOCSIFMTU, &ifr);
  int e = errno;
  ::close(s);
  if (rc != 0) {
    errno = e;
    return os_error("tun mtu " + std::to_string(mtu));
  }
  return ok();
}

class LinuxDevice final : public Device {
 public:
  // The queues of one adapter share `carrier`: once one of them has seen the carrier, all may
  // send.
  using Carrier = std::shared_ptr<std::atomic<bool>>;

  LinuxDevice(asio::any_io_executor executor, int fd, std::string name, bool vnet, Carrier carrier)
      : executor_(executor),
        descriptor_(executor, fd),
        name_(std::move(name)),
        vnet_(vnet),
        buffer_(kHeader + 65536 + 64),
        carrier_(std::move(carrier)) {}

  ~LinuxDevice() override { close(); }

  const std::string& name() const override { return name_; }

  void start(PacketHandler on_packet) override {
    start_with_trusted(std::move(on_packet), nullptr);
  }

  void start_with_trusted(PacketHandler on_packet, PacketHandler on_trusted) override {
    on_packet_ = std::move(on_packet);
    on_trusted_ = vnet_ ? std::move(on_trusted) : nullptr;
    asio::co_spawn(executor_, read_loop(alive_), asio::detached);
  }

  bool offloads() const override { return vnet_; }

  void write_parts(std::span<const asio::const_buffer> parts, std::uint16_t segment_size,
                   bool checksum_partial) override {
    if (!descriptor_.is_open() || !carrier_->load(std::memory_order_relaxed) || parts.empty()) {
      return;
    }
    iov_.clear();
    VnetHeader h{};
    if (vnet_) {
      const auto* packet = static_cast<const std::uint8_t*>(parts[0].data());
      if (!describe_offload(packet, parts[0].size(), segment_size, checksum_partial, h)) return;
      iov_.push_back({&h, kHeader});
    }
    for (const auto& part : parts) {
      iov_.push_back({const_cast<void*>(part.data()), part.size()});
    }
    // The descriptor is non-blocking: a full queue drops the packet, and TCP sends it again.
    (void)::writev(descriptor_.native_handle(), iov_.data(), static_cast<int>(iov_.size()));
  }

  void close() override {
    if (!*alive_) return;
    *alive_ = false;
    on_packet_ = nullptr;
    on_trusted_ = nullptr;
    asio::error_code ec;
    descriptor_.close(ec);
  }

 private:
  // The offload header for a packet whose IP and transport headers are in the `size` bytes at
  // `packet`; false for a packet too short to describe.
  static bool describe_offload(const std::uint8_t* packet, std::size_t size,
                               std::uint16_t segment_size, bool checksum_partial, VnetHeader& h) {
    if (!segment_size && !checksum_partial) return true;  // a zero header: nothing left to do
    if (size < 20) return false;
    bool v6 = (packet[0] >> 4) == 6;
    std::size_t ip_header = v6 ? 40 : std::size_t{packet[0] & 0x0fu} * 4;
    if (size < ip_header + 8) return false;
    std::uint8_t protocol = v6 ? packet[6] : packet[9];
    if (checksum_partial && (protocol == kProtoTcp || protocol == kProtoUdp)) {
      h.flags = kNeedsChecksum;
      h.csum_start = static_cast<std::uint16_t>(ip_header);
      h.csum_offset = protocol == kProtoTcp ? 16 : 6;
    }
    if (segment_size && protocol == kProtoTcp && size >= ip_header + 20) {
      std::size_t tcp_header = static_cast<std::size_t>(packet[ip_header + 12] >> 4) * 4;
      h.gso_type = v6 ? kGsoTcpV6 : kGsoTcpV4;
      h.gso_size = segment_size;
      h.hdr_len = static_cast<std::uint16_t>(ip_header + tcp_header);
    }
    return true;
  }

  // A flag the read loop owns a share of, so it can tell after a wake-up that the device closed.
  using Alive = std::shared_ptr<bool>;

  asio::awaitable<void> read_loop(Alive alive) {
    // Packets written before the carrier is up are dropped by the kernel; nothing arrives
    // before then either.
    asio::steady_timer timer(executor_);
    while (*alive && !carrier_->load()) {
      auto up = carrier_up(name_);
      if (up.ok() && *up) break;
      timer.expires_after(std::chrono::milliseconds(20));
      asio::error_code ec;
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    if (!*alive) co_return;
    carrier_->store(true);
    while (*alive) {
      asio::error_code ec;
      std::size_t n = co_await descriptor_.async_read_some(
          asio::buffer(buffer_), asio::redirect_error(asio::use_awaitable, ec));
      if (!*alive) co_return;
      if (ec) {
        if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) co_return;
        continue;  // a transient read error (the interface went down and up): keep reading
      }
      deliver(n);
      // Take what else is queued now, before the flows the packets woke run: a flow then reads
      // many segments at once instead of one per wake-up.
      for (int burst = 0; burst < kBurst && *alive && on_packet_; ++burst) {
        ssize_t more = ::read(descriptor_.native_handle(), buffer_.data(), buffer_.size());
        if (more <= 0) break;
        deliver(static_cast<std::size_t>(more));
      }
    }
  }

  // One read from the descriptor: with the offload header, a packet of up to 64 KiB whose
  // checksum the kernel left for us (it trusts us as it trusts a NIC with offloads).
  void deliver(std::size_t n) {
    if (!on_packet_) return;
    if (!vnet_) {
      if (n > 0) on_packet_(buffer_.data(), n);
      return;
    }
    if (n <= kHeader) return;
    VnetHeader h;
    std::memcpy(&h, buffer_.data(), kHeader);
    std::uint8_t* packet = buffer_.data() + kHeader;
    std::size_t size = n - kHeader;
    if ((h.flags & (kNeedsChecksum | kDataValid)) && on_trusted_) {
      on_trusted_(packet, size);
      return;
    }
    if (h.flags & kNeedsChecksum) {
      std::size_t start = h.csum_start, at = start + h.csum_offset;
      if (at + 2 > size) return;
      // The field holds the pseudo-header sum; the sum from csum_start on completes it.
      std::uint32_t sum = 0;
      for (std::size_t i = start; i + 1 < size; i += 2) sum += (packet[i] << 8) | packet[i + 1];
      if ((size - start) & 1) sum += packet[size - 1] << 8;
      while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
      std::uint16_t check = static_cast<std::uint16_t>(~sum);
      packet[at] = check >> 8;
      packet[at + 1] = check & 0xff;
    }
    on_packet_(packet, size);
  }

  static constexpr std::size_t kHeader = sizeof(VnetHeader);

  asio::any_io_executor executor_;
  asio::posix::stream_descriptor descriptor_;
  std::string name_;
  bool vnet_;
  std::vector<std::uint8_t> buffer_;
  std::vector<iovec> iov_;  // the pieces of the packet being written, kept for the next one
  PacketHandler on_packet_;
  PacketHandler on_trusted_;
  Alive alive_ = std::make_shared<bool>(true);
  Carrier carrier_;
};

// The flags that make up a queue of an adapter: a queue attached later must ask for the same.
constexpr short kQueueFlags = IFF_TUN | IFF_TAP | IFF_NO_PI | IFF_VNET_HDR | IFF_MULTI_QUEUE;

struct Described {
  std::string name;
  short flags = 0;
};

// The interface name of an open TUN descriptor, and the flags it was opened with.
Result<Described> describe(int fd) {
  ifreq ifr{};
  if (::ioctl(fd, TUNGETIFF, &ifr) != 0) return os_error("tun descriptor");
  return Described{std::string(ifr.ifr_name), static_cast<short>(ifr.ifr_flags & kQueueFlags)};
}

// Opens a queue of the adapter `name` (creating the adapter when it does not exist yet).
Result<int> open_queue(const std::string& name, short flags) {
  int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return os_error("tun: /dev/net/tun");
  ifreq ifr{};
  ifr.ifr_flags = flags;
  std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
  if (::ioctl(fd, TUNSETIFF, &ifr) != 0) {
    Error e = os_error("tun " + name);
    ::close(fd);
    return e;
  }
  return fd;
}

Result<void> set_nonblocking(int fd, const std::string& name) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return os_error("tun " + name);
  return ok();
}

// Descriptors that close themselves unless handed on.
struct Descriptors {
  std::vector<int> fds;
  ~Descriptors() {
    for (int fd : fds) ::close(fd);
  }
};

}  // namespace

Result<std::vector<std::unique_ptr<Device>>> open_queues(
    const std::vector<asio::any_io_executor>& executors, const TunOptions& options) {
  if (executors.empty()) return Error("tun: no executor for the adapter");
  Descriptors opened;
  std::string name;
  short flags = 0;
  if (options.descriptor >= 0) {
    int fd = ::fcntl(options.descriptor, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return os_error("tun descriptor " + std::to_string(options.descriptor));
    opened.fds.push_back(fd);
    auto d = describe(fd);
    if (!d.ok()) return d.error();
    name = d->name;
    flags = d->flags;
  } else {
    if (options.name.empty() || options.name.size() >= IFNAMSIZ) {
      return Error("tun: bad adapter name \"" + options.name + "\"");
    }
    // With the offload header the kernel hands over TCP segments of up to 64 KiB and leaves
    // checksums to us, which saves most of the per-packet system calls. With several queues the
    // kernel keeps each flow on the queue its replies were last written to.
    flags = IFF_TUN | IFF_NO_PI | IFF_VNET_HDR;
    if (executors.size() > 1) flags |= IFF_MULTI_QUEUE;
    auto fd = open_queue(options.name, flags);
    if (!fd.ok()) return fd.error();
    opened.fds.push_back(*fd);
    name = options.name;
    unsigned offloads = TUN_F_CSUM | TUN_F_TSO4 | TUN_F_TSO6;
    if (::ioctl(*fd, TUNSETOFFLOAD, offloads) != 0) (void)::ioctl(*fd, TUNSETOFFLOAD, 0u);
    if (auto r = set_mtu(name, options.mtu); !r.ok()) return r.error();
  }
  // Further queues only where the adapter is multi-queue; one that cannot be attached leaves the
  // adapter with the queues it has.
  if (flags & IFF_MULTI_QUEUE) {
    while (opened.fds.size() < executors.size()) {
      auto fd = open_queue(name, flags);
      if (!fd.ok()) break;
      opened.fds.push_back(*fd);
    }
  }
  for (int fd : opened.fds) {
    if (auto r = set_nonblocking(fd, name); !r.ok()) return r.error();
  }
  std::vector<std::unique_ptr<Device>> devices;
  bool vnet = (flags & IFF_VNET_HDR) != 0;
  auto carrier = std::make_shared<std::atomic<bool>>(false);
  for (std::size_t i = 0; i < opened.fds.size(); ++i) {
    devices.push_back(
        std::make_unique<LinuxDevice>(executors[i], opened.fds[i], name, vnet, carrier));
  }
  opened.fds.clear();
  return devices;
}

Result<std::unique_ptr<Device>> open_device(asio::any_io_executor executor,
                                            const TunOptions& options) {
  std::vector<asio::any_io_executor> one{std::move(executor)};
  auto queues = open_queues(one, options);
  if (!queues.ok()) return queues.error();
  return std::move(queues->front());
}

}  // namespace kestrune::engine::tun
