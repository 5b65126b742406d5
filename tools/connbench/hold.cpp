/*
 * Opens a given number of TCP connections and hands them over in one object that closes them when
 * it is destroyed. A single epoll loop starts connects while fewer than kConnectsAtOnce are
 * waiting, then collects the finished ones until the count is reached. A failed connect or a
 * passed deadline ends it with an error, and the local holder closes the sockets opened so far.
 */
#include "tools/connbench/hold.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

namespace kestrune::connbench {

namespace {

constexpr std::size_t kConnectsAtOnce = 256;

}  // namespace

HeldConnections::~HeldConnections() {
  // A moved-from holder has an empty list, so a descriptor is closed once.
  for (int fd : fds_) close(fd);
}

Result<HeldConnections> open_connections(const Endpoint& to, std::size_t count,
                                         std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  int epoll = epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) return Error("epoll_create1: " + errno_text(errno));
  // Every socket goes in at once, so a failure closes the ones still connecting too.
  HeldConnections held;
  std::size_t connected = 0, pending = 0;
  Clock::time_point deadline = Clock::now() + timeout;
  std::vector<epoll_event> events(kConnectsAtOnce);
  auto fail = [&](const std::string& text) {
    close(epoll);
    return Error("hold: " + text + " after " + std::to_string(connected) + " connections");
  };
  while (connected < count) {
    while (held.size() < count && pending < kConnectsAtOnce) {
      Connecting c = start_connect(to);
      if (c.fd < 0) return fail("connect: " + errno_text(c.error));
      epoll_event event{};
      // One report per socket, so pending drops once for each connect.
      event.events = EPOLLOUT | EPOLLONESHOT;
      event.data.fd = c.fd;
      if (epoll_ctl(epoll, EPOLL_CTL_ADD, c.fd, &event) != 0) {
        // Saved first, because add() may allocate and change errno.
        int error = errno;
        held.add(c.fd);
        return fail("epoll_ctl: " + errno_text(error));
      }
      held.add(c.fd);
      ++pending;
    }
    if (Clock::now() >= deadline) return fail("timed out");
    int n = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 100);
    // On EINTR n is -1, so the loop below does nothing and the deadline is checked again.
    if (n < 0 && errno != EINTR) return fail("epoll_wait: " + errno_text(errno));
    for (int i = 0; i < n; ++i) {
      int fd = events[static_cast<std::size_t>(i)].data.fd;
      --pending;
      int error = connect_result(fd);
      if (error != 0) return fail("connect: " + errno_text(error));
      epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
      ++connected;
    }
  }
  close(epoll);
  return held;
}

}  // namespace kestrune::connbench
