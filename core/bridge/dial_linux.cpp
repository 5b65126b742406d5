// Dialing the control channel on Linux: a Unix stream socket.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "core/bridge/dial.h"
#include "core/service/protocol/socket_conn_linux.h"

namespace kestrune::service {
namespace {

// One non-blocking attempt; 0 when connected, else the errno.
int attempt(int fd, const sockaddr_un& addr) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return 0;
  return errno;
}

}  // namespace

Result<std::unique_ptr<Conn>> Dial(const std::string& address, std::chrono::milliseconds limit) {
  const std::string what = "connect " + address;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (address.empty() || address.size() >= sizeof addr.sun_path) {
    return Error(what + ": bad socket path");
  }
  std::memcpy(addr.sun_path, address.data(), address.size());

  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Non-blocking, so a full queue answers EAGAIN at once instead of waiting.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Error(what + ": " + std::strerror(errno));
    int err = attempt(fd, addr);
    if (err == EINTR) err = EAGAIN;
    if (err == 0) {
      int flags = ::fcntl(fd, F_GETFL);
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      // A connection the service reset reads as its end, as a closed pipe does.
      return SocketConn(fd, true);
    }
    ::close(fd);
    // ENOENT: no socket; ECONNREFUSED: a socket file nobody listens on. Both mean no service.
    if (err != EAGAIN) return Error(what + ": " + std::strerror(err));
    if (std::chrono::steady_clock::now() + kDialRetry > deadline) {
      return Error(what + ": timed out while the service was busy");
    }
    std::this_thread::sleep_for(kDialRetry);
  }
}

}  // namespace kestrune::service
