// The control channel's address from the environment or the default.
#include "core/service/protocol/address.h"

#include <cstdlib>

namespace kestrune::service {

std::string Address() {
  const char* value = std::getenv("KESTRUNE_VPN_ADDRESS");
  if (value != nullptr && *value != '\0') return value;
  return kDefaultAddress;
}

}  // namespace kestrune::service
