// The system resolver (getaddrinfo) for the controller's host names.
#include "core/cmd/kestrune-vpn/resolver.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cstring>

namespace kestrune::vpn {
namespace {

#ifdef _WIN32
// Initializing a function-local static runs the startup once per process, even when several
// threads resolve at the same time. No matching cleanup is made, so Winsock stays loaded until the
// process ends.
void startWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
#else
void startWinsock() {}
#endif

}  // namespace

Result<std::vector<asio::ip::address>> SystemResolve(const Context& ctx, const std::string& host) {
  // Cancellation is looked at only here; once getaddrinfo has been entered, the call blocks until
  // the system answers.
  if (ctx.done()) return Error("lookup " + host + ": cancelled");
  startWinsock();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) {
#ifdef _WIN32
    return Error("lookup " + host + ": " + gai_strerrorA(rc));
#else
    return Error("lookup " + host + ": " + gai_strerror(rc));
#endif
  }
  std::vector<asio::ip::address> out;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    asio::ip::address address;
    if (a->ai_family == AF_INET) {
      asio::ip::address_v4::bytes_type bytes;
      // sin_addr is already in network byte order, which is the order bytes_type holds, so the
      // bytes are copied without swapping.
      std::memcpy(bytes.data(), &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, 4);
      address = asio::ip::address_v4(bytes);
    } else if (a->ai_family == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(a->ai_addr);
      asio::ip::address_v6::bytes_type bytes;
      std::memcpy(bytes.data(), &in6->sin6_addr, 16);
      // The scope id names the interface of a link-local address; without it such an address could
      // not be connected to.
      address = asio::ip::address_v6(bytes, in6->sin6_scope_id);
    } else {
      continue;
    }
    // A linear search drops repeats while keeping the system's order, which a sorted set would
    // lose.
    if (std::find(out.begin(), out.end(), address) == out.end()) out.push_back(address);
  }
  ::freeaddrinfo(found);
  if (out.empty()) return Error("lookup " + host + ": no addresses");
  return out;
}

}  // namespace kestrune::vpn
