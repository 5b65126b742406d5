/*
 * Accepts TCP connections for a connection benchmark. serve() first opens all its listeners on one
 * address and then gives each to its own thread, which stays in accept_loop(). The threads share
 * no state: SO_REUSEPORT lets the kernel spread new connections over the listeners. If opening one
 * listener fails, those already open are closed and the error is returned.
 */
#include "tools/connbench/server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

namespace kestrune::connbench {

namespace {

constexpr int kBacklog = 65535;  // the kernel trims it to net.core.somaxconn

Result<int> listen_on(const Endpoint& at) {
  int fd = socket(at.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error("socket: " + errno_text(errno));
  int one = 1;
  // Both options have to be set before bind(). Without SO_REUSEPORT on each socket, the second
  // listener's bind() to the same address fails with EADDRINUSE.
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof(one)) != 0) {
    // close() may change errno, so it is saved first.
    int error = errno;
    close(fd);
    return Error("setsockopt: " + errno_text(error));
  }
  if (bind(fd, reinterpret_cast<const sockaddr*>(&at.address), at.length) != 0) {
    int error = errno;
    close(fd);
    return Error("bind: " + errno_text(error));
  }
  if (listen(fd, kBacklog) != 0) {
    int error = errno;
    close(fd);
    return Error("listen: " + errno_text(error));
  }
  return fd;
}

// Closing at once makes the server the side that closes first, so TIME_WAIT stays here and the
// client's ephemeral ports are free again as soon as it has closed too.
void accept_loop(int listener, bool hold) {
  std::vector<int> held;
  for (;;) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors, the connection stays queued and accept4() would fail again at once, so
      // the pause keeps the loop from spinning.
      if (errno == EMFILE || errno == ENFILE) {
        std::fprintf(stderr, "kestrune-connbench: accept: %s\n", errno_text(errno).c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      continue;
    }
    if (hold) {
      held.push_back(fd);
    } else {
      close(fd);
    }
  }
}

}  // namespace

Result<void> serve(const Endpoint& at, const ServeOptions& options) {
  std::vector<int> listeners;
  for (int i = 0; i < options.threads; ++i) {
    auto listener = listen_on(at);
    if (!listener) {
      for (int fd : listeners) close(fd);
      return Error::wrap("serve: ", listener.error());
    }
    listeners.push_back(*listener);
  }
  std::vector<std::thread> threads;
  for (int fd : listeners) threads.emplace_back(accept_loop, fd, options.hold);
  // Printed once all listeners are open, and flushed because a piped stdout is buffered and a
  // waiting script would not see the line.
  std::printf("listening\n");
  std::fflush(stdout);
  for (auto& thread : threads) thread.join();
  return ok();
}

}  // namespace kestrune::connbench
