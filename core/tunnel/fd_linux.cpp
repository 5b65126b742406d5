// TUN descriptors and the adapter look-up on Linux.
#include <fcntl.h>
#include <net/if.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/tunnel/fd.h"

namespace kestrune::tunnel {

Result<int> DuplicateDescriptor(int descriptor) {
  if (descriptor < 0) return -1;
  int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return Error(std::strerror(errno));
  return copy;
}

void CloseDescriptor(int descriptor) {
  if (descriptor >= 0) ::close(descriptor);
}

bool AdapterPresent(const std::string& name) { return if_nametoindex(name.c_str()) != 0; }

}  // namespace kestrune::tunnel
