// A control connection over a connected Unix stream socket.
#include "core/service/protocol/socket_conn_linux.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/service/protocol/framing.h"
#include "core/service/protocol/input_poller_linux.h"

namespace kestrune::service {
namespace {

Error sysError(const std::string& what, int err) { return Error(what + ": " + std::strerror(err)); }

class UnixSocketConn : public Conn {
 public:
  UnixSocketConn(int fd, bool resetReadsAsEnd) : fd_(fd), resetReadsAsEnd_(resetReadsAsEnd) {}
  ~UnixSocketConn() override { ::close(fd_); }

  Result<std::size_t> Read(char* data, std::size_t size) override {
    for (;;) {
      ssize_t n = ::recv(fd_, data, size, 0);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      if (errno == ECONNRESET && resetReadsAsEnd_) return std::size_t{0};
      return sysError("read", errno);
    }
  }

  Result<std::size_t> ReadNow(char* data, std::size_t size) override {
    for (;;) {
      ssize_t n = ::recv(fd_, data, size, MSG_DONTWAIT);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return Error::coded(LineReader::kNothingYet, "nothing to read yet");
      }
      if (errno == ECONNRESET && resetReadsAsEnd_) return std::size_t{0};
      return sysError("read", errno);
    }
  }

  bool AwaitInput(std::function<void()> ready) override {
    const bool armed = armed_;
    armed_ = true;
    if (InputPoller::get().await(fd_, armed, std::move(ready))) {
      return true;  // this connection may be gone by now: nothing more of it is touched
    }
    armed_ = armed;
    return false;
  }

  Result<void> Write(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return sysError("write", errno);
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok();
  }

  void Close() override {
    // Shutting down wakes a blocked read or write on another thread; the descriptor itself is
    // closed when the last user lets go of the connection.
    if (!closed_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
  }

  std::optional<NativeHandle> Handle() const override { return fd_; }

 private:
  int fd_;
  bool resetReadsAsEnd_;
  bool armed_ = false;  // handed to the input poller before; only the reading side touches it
  std::atomic<bool> closed_{false};
};

}  // namespace

std::unique_ptr<Conn> SocketConn(int fd, bool resetReadsAsEnd) {
  return std::make_unique<UnixSocketConn>(fd, resetReadsAsEnd);
}

}  // namespace kestrune::service
