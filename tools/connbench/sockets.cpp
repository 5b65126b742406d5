/*
 * Wraps the socket calls of the benchmark and turns their failures into error values.
 * parse_endpoint() fills the address that start_connect() connects to, and connect_result() tells
 * later how that connect ended.
 */
#include "tools/connbench/sockets.h"

#include <arpa/inet.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace kestrune::connbench {

Result<Endpoint> parse_endpoint(const std::string& address, const std::string& port) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars() stops at the first character it can't use, so the end check is what refuses
  // "80x". The range check refuses 0 and 65536.
  if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
    return Error("port: not a port number: " + port);
  }
  Endpoint endpoint;
  // Both pointers view the same storage; the family and length set below must match the layout
  // that was filled.
  auto* v4 = reinterpret_cast<sockaddr_in*>(&endpoint.address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&endpoint.address);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(value));
    endpoint.length = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(value));
    endpoint.length = sizeof(sockaddr_in6);
  } else {
    return Error("address: not an IP address: " + address);
  }
  return endpoint;
}

Result<void> raise_open_file_limit(std::size_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return Error("getrlimit: " + errno_text(errno));
  if (limit.rlim_cur >= wanted) return ok();
  // Raising the hard limit takes privilege. When it fails, the code goes on with the hard limit as
  // it stands.
  if (limit.rlim_max < wanted) {
    rlimit raised{wanted, wanted};
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return ok();
  }
  // With a hard limit of 4096 and 10000 wanted, the soft limit becomes 4096 and the shortfall is
  // still returned as an error.
  limit.rlim_cur = limit.rlim_max < wanted ? limit.rlim_max : wanted;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return Error("setrlimit: " + errno_text(errno));
  if (limit.rlim_cur < wanted) {
    return Error("open files: limited to " + std::to_string(limit.rlim_cur) + ", " +
                 std::to_string(wanted) + " wanted");
  }
  return ok();
}

Connecting start_connect(const Endpoint& to) {
  int fd = socket(to.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return {-1, errno};
  // EINPROGRESS is the usual answer for a non-blocking socket and counts as a connect under way.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to.address), to.length) == 0 ||
      errno == EINPROGRESS) {
    return {fd, 0};
  }
  int error = errno;
  close(fd);
  return {-1, error};
}

int connect_result(int fd) {
  int error = 0;
  socklen_t length = sizeof(error);
  // Reading SO_ERROR also clears it, so the result can be fetched only once.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

std::string errno_text(int error) { return std::strerror(error); }

}  // namespace kestrune::connbench
