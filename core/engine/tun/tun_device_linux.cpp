#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/engine/tun/carrier_linux.h"
#include "core/engine/tun/tun_device.h"

namespace kestrune::engine::tun {
namespace {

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
  LinuxDevice(asio::any_io_executor executor, int fd, std::string name, int mtu)
      : executor_(executor),
        descriptor_(executor, fd),
        name_(std::move(name)),
        buffer_(static_cast<std::size_t>(mtu) + 64 > 65536 ? static_cast<std::size_t>(mtu) + 64
                                                            : 65536) {}

  ~LinuxDevice() override { close(); }

  const std::string& name() const override { return name_; }

  void start(PacketHandler on_packet) override {
    on_packet_ = std::move(on_packet);
    asio::co_spawn(executor_, read_loop(alive_), asio::detached);
  }

  void write(const std::uint8_t* packet, std::size_t size) override {
    if (!descriptor_.is_open() || !carrier_) return;
    // The descriptor is non-blocking: a full queue drops the packet, and TCP sends it again.
    (void)::write(descriptor_.native_handle(), packet, size);
  }

  void close() override {
    if (!*alive_) return;
    *alive_ = false;
    on_packet_ = nullptr;
    asio::error_code ec;
    descriptor_.close(ec);
  }

 private:
  // A flag the read loop owns a share of, so it can tell after a wake-up that the device closed.
  using Alive = std::shared_ptr<bool>;

  asio::awaitable<void> read_loop(Alive alive) {
    // Packets written before the carrier is up are dropped by the kernel; nothing arrives
    // before then either.
    asio::steady_timer timer(executor_);
    while (*alive) {
      auto up = carrier_up(name_);
      if (up.ok() && *up) break;
      timer.expires_after(std::chrono::milliseconds(20));
      asio::error_code ec;
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    if (!*alive) co_return;
    carrier_ = true;
    while (*alive) {
      asio::error_code ec;
      std::size_t n = co_await descriptor_.async_read_some(
          asio::buffer(buffer_), asio::redirect_error(asio::use_awaitable, ec));
      if (!*alive) co_return;
      if (ec) {
        if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) co_return;
        continue;  // a transient read error (the interface went down and up): keep reading
      }
      if (n > 0 && on_packet_) on_packet_(buffer_.data(), n);
    }
  }

  asio::any_io_executor executor_;
  asio::posix::stream_descriptor descriptor_;
  std::string name_;
  std::vector<std::uint8_t> buffer_;
  PacketHandler on_packet_;
  Alive alive_ = std::make_shared<bool>(true);
  bool carrier_ = false;
};

// The interface name of an open TUN descriptor.
Result<std::string> descriptor_name(int fd) {
  ifreq ifr{};
  if (::ioctl(fd, TUNGETIFF, &ifr) != 0) return os_error("tun descriptor");
  return std::string(ifr.ifr_name);
}

}  // namespace

Result<std::unique_ptr<Device>> open_device(asio::any_io_executor executor,
                                            const TunOptions& options) {
  int fd;
  std::string name;
  if (options.descriptor >= 0) {
    fd = ::fcntl(options.descriptor, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return os_error("tun descriptor " + std::to_string(options.descriptor));
    auto n = descriptor_name(fd);
    if (!n.ok()) {
      ::close(fd);
      return n.error();
    }
    name = *n;
  } else {
    if (options.name.empty() || options.name.size() >= IFNAMSIZ) {
      return Error("tun: bad adapter name \"" + options.name + "\"");
    }
    fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) return os_error("tun: /dev/net/tun");
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(ifr.ifr_name, options.name.c_str(), IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &ifr) != 0) {
      Error e = os_error("tun " + options.name);
      ::close(fd);
      return e;
    }
    name = ifr.ifr_name;
    if (auto r = set_mtu(name, options.mtu); !r.ok()) {
      ::close(fd);
      return r.error();
    }
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    Error e = os_error("tun " + name);
    ::close(fd);
    return e;
  }
  return std::unique_ptr<Device>(
      std::make_unique<LinuxDevice>(std::move(executor), fd, std::move(name), options.mtu));
}

}  // namespace kestrune::engine::tun
