#pragma once

#include <string>

namespace kestrune::service {

// Where the service listens when nothing else is asked for.
#ifdef _WIN32
inline constexpr const char* kDefaultAddress =
    R"(\\.\pipe\ProtectedPrefix\Administrators\Kestrune\vpn)";
#else
inline constexpr const char* kDefaultAddress = "/run/kestrune/vpn.sock";
#endif

// The control channel's address: KESTRUNE_VPN_ADDRESS when it is set and not empty, else the
// platform's default. The service and the bridge both use it.
std::string Address();

}  // namespace kestrune::service
