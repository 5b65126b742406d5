#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <string>

#include "core/common/result.h"

namespace kestrune::connbench {

// An IPv4 or IPv6 address and port, ready for bind() or connect().
struct Endpoint {
  sockaddr_storage address{};
  socklen_t length = 0;
};

Result<Endpoint> parse_endpoint(const std::string& address, const std::string& port);

// Raises the open-file limit to at least `wanted` descriptors (the hard limit too, which root
// may do), or as far as the hard limit allows when it cannot be raised.
Result<void> raise_open_file_limit(std::size_t wanted);

// A non-blocking TCP socket with a connect to `to` under way. `fd` is -1 when the connect
// failed at once; `error` is then its errno.
struct Connecting {
  int fd = -1;
  int error = 0;
};
Connecting start_connect(const Endpoint& to);

// The outcome of a non-blocking connect once the socket reported writable: 0 or an errno.
int connect_result(int fd);

std::string errno_text(int error);

}  // namespace kestrune::connbench
