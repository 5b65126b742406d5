// The control channel on Linux: a Unix stream socket.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/service/protocol/address.h"
#include "core/service/protocol/socket_conn_linux.h"
#include "core/service/protocol/transport.h"

namespace kestrune::service {
namespace {

Error sysError(const std::string& what, int err) { return Error(what + ": " + std::strerror(err)); }

// An accept failure for want of descriptors, memory or buffers passes once some are freed.
Error acceptError(int err) {
  if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
    return Error::coded(kAcceptLater, "accept: " + std::string(std::strerror(err)));
  }
  return sysError("accept", err);
}

class SocketListener : public Listener {
 public:
  SocketListener(int fd, int wakeRead, int wakeWrite, std::string path)
      : fd_(fd), wakeRead_(wakeRead), wakeWrite_(wakeWrite), path_(std::move(path)) {}
  ~SocketListener() override {
    Close();
    ::close(fd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
  }

  Result<std::unique_ptr<Conn>> Accept() override {
    for (;;) {
      if (closed_.load()) return std::unique_ptr<Conn>();
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return acceptError(errno);
      }
      if (closed_.load() || (fds[1].revents & POLLIN)) return std::unique_ptr<Conn>();
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) return SocketConn(c, false);
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      return acceptError(errno);
    }
  }

  void Rest(std::chrono::milliseconds time) override {
    if (closed_.load()) return;
    pollfd wake{wakeRead_, POLLIN, 0};
    (void)::poll(&wake, 1, static_cast<int>(time.count()));
  }

  void Close() override {
    if (closed_.exchange(true)) return;
    // The socket file goes with the listener, so the next start finds no stale one.
    ::unlink(path_.c_str());
    char b = 1;
    (void)!::write(wakeWrite_, &b, 1);
  }

 private:
  int fd_;
  int wakeRead_;
  int wakeWrite_;
  std::string path_;
  std::atomic<bool> closed_{false};
};

// Removes a socket file that no listener answers on. A live listener, or a file that is not a
// socket, is left alone (binding then fails).
Result<void> removeStale(const std::string& path, const sockaddr_un& addr) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return ok();
  int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return sysError("socket", errno);
  int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  int err = errno;
  ::close(probe);
  if (rc == 0) return Error("bind: address already in use");
  if (err == ECONNREFUSED) ::unlink(path.c_str());
  return ok();
}

}  // namespace

Result<std::unique_ptr<Listener>> Listen(const std::string& address) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (address.empty() || address.size() >= sizeof addr.sun_path) {
    return Error("bad socket path " + address);
  }
  std::memcpy(addr.sun_path, address.data(), address.size());

  if (address == kDefaultAddress) {
    // The service's own directory: root's, readable by everyone.
    const char* dir = "/run/kestrune";
    if (::mkdir(dir, 0755) != 0 && errno != EEXIST) return sysError(dir, errno);
    struct stat st;
    if (::lstat(dir, &st) != 0) return sysError(dir, errno);
    if (!S_ISDIR(st.st_mode)) return Error(std::string(dir) + " is not a directory");
    if (::chown(dir, 0, 0) != 0) return sysError(dir, errno);
    if (::chmod(dir, 0755) != 0) return sysError(dir, errno);
  }

  if (Result<void> stale = removeStale(address, addr); !stale) return stale.error();

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return sysError("socket", errno);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    int err = errno;
    ::close(fd);
    return sysError("bind", err);
  }
  // Every local user may connect, as every interactive user may open the Windows pipe; the
  // server decides per request what the caller may do.
  if (::chmod(address.c_str(), 0666) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(address.c_str());
    return sysError("listen", err);
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(address.c_str());
    return sysError("pipe", err);
  }
  return std::unique_ptr<Listener>(new SocketListener(fd, wake[0], wake[1], address));
}

}  // namespace kestrune::service
