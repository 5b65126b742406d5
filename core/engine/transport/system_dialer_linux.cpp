/*
 * Ties a socket to one network device with SO_BINDTODEVICE, the Linux form of bind_to_interface.
 */
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "core/engine/transport/system_dialer.h"

namespace kestrune::engine::transport {

Result<void> bind_to_interface(asio::detail::socket_type socket, bool ipv6,
                               const std::string& device) {
  // The option sits at socket level, so one call serves both families.
  if (::setsockopt(socket, SOL_SOCKET, SO_BINDTODEVICE, device.data(),
                   static_cast<socklen_t>(device.size())) != 0) {
    return Error("bind to " + device + ": " + std::strerror(errno));
  }
  return ok();
}

}  // namespace kestrune::engine::transport
