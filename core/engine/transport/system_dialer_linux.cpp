#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "core/engine/transport/system_dialer.h"

namespace kestrune::engine::transport {

Result<void> bind_to_interface(asio::ip::tcp::socket::native_handle_type socket, bool ipv6,
                               const std::string& interface) {
  if (::setsockopt(socket, SOL_SOCKET, SO_BINDTODEVICE, interface.data(),
                   static_cast<socklen_t>(interface.size())) != 0) {
    return Error("bind to " + interface + ": " + std::strerror(errno));
  }
  return ok();
}

}  // namespace kestrune::engine::transport
