#pragma once

#include <functional>
#include <string>

#include "core/common/result.h"

namespace kestrune::service {

class Conn;

// Who is on the other end of a control connection.
struct Peer {
  std::string User;    // Windows: the textual SID of the client's token; Linux: the decimal uid
  bool Admin = false;  // Windows: the token is elevated; Linux: uid 0
};

// The operating system's answer for a connection's client.
Result<Peer> PeerOf(Conn& conn);

// How a listener learns who is on a connection; PeerOf unless replaced.
using PeerLookup = std::function<Result<Peer>(Conn&)>;

}  // namespace kestrune::service
