// Who is connected, on Linux: the credentials the kernel recorded for the socket's peer.
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "core/service/protocol/peer.h"
#include "core/service/protocol/transport.h"

namespace kestrune::service {

Result<Peer> PeerOf(Conn& conn) {
  std::optional<NativeHandle> fd = conn.Handle();
  if (!fd) return Error("can't tell who is connected");
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(*fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) {
    return Error(std::string("peer credentials: ") + std::strerror(errno));
  }
  return Peer{std::to_string(cred.uid), cred.uid == 0};
}

}  // namespace kestrune::service
