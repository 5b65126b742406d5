#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "core/common/result.h"
#include "core/engine/common/outbound.h"
#include "core/engine/common/resolver.h"

namespace kestrune::engine::transport {

struct SystemDialerOptions {
  SockOpt sockopt;
  // The engine's resolver; without one only IP addresses can be dialed.
  std::shared_ptr<Resolver> resolver;
  std::chrono::milliseconds connectTimeout{10000};
};

// Direct TCP and UDP sockets of this host, bound to sockopt.interface when it is set. Names are
// resolved by the engine's resolver, never by the system's, so a name is never looked up through
// the tunnel the engine itself serves:
//   "AsIs": the name is looked up for both families ("UseIP");
//   "UseIP", "UseIPv4", "UseIPv6": looked up for that family; when that finds nothing, the name
//   is dialed as with "AsIs";
//   "ForceIP", "ForceIPv4", "ForceIPv6": that family only, a failed lookup fails the dial.
// Every address found is tried in turn, each within the connect timeout.
// The dialer may be shared by coroutines on different threads. Each socket it opens is bound to
// the executor of the coroutine that called connect or open_udp, not to executor, which only
// names where the dialer was made.
std::unique_ptr<SystemDialer> make_system_dialer(asio::any_io_executor executor,
                                                 SystemDialerOptions options);

// Binds a socket of the given family to the named network device (platform code).
Result<void> bind_to_interface(asio::detail::socket_type socket, bool ipv6,
                               const std::string& device);

}  // namespace kestrune::engine::transport
