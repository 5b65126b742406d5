#pragma once

#include <string>
#include <vector>

#include "core/common/result.h"

// The service's registration with systemd: its unit file and the systemctl calls around it.
namespace kestrune::vpn {

inline constexpr const char* kUnitName = "kestrune-vpn.service";
inline constexpr const char* kUnitDirectory = "/etc/systemd/system";

// The capabilities the unit leaves the service (its CapabilityBoundingSet): CAP_NET_ADMIN for
// the TUN adapter, its addresses and the routes; CAP_NET_RAW for binding the engine's outgoing
// sockets to the uplink (SO_BINDTODEVICE), which kernels before 5.7 allow only with it.
inline constexpr const char* kServiceCapabilities[] = {"CAP_NET_ADMIN", "CAP_NET_RAW"};

// Runs "systemctl" with the given arguments; fails with the command and its own error text.
class Systemctl {
 public:
  virtual ~Systemctl() = default;
  virtual Result<void> Run(const std::vector<std::string>& args) = 0;
};

// The executable path as the first word of ExecStart: quoted when it needs it, with systemd's
// specifier and variable characters doubled. A path systemd can't take fails.
Result<std::string> ExecStartPath(const std::string& executable);

// The unit that runs executable with "service".
Result<std::string> UnitText(const std::string& executable);

// Writes and enables the unit and starts the service; an installed service is stopped first.
Result<void> InstallUnit(Systemctl& systemctl, const std::string& unitDirectory,
                         const std::string& executable);

// Stops, disables and removes the unit; without a unit file there is nothing to do.
Result<void> UninstallUnit(Systemctl& systemctl, const std::string& unitDirectory);

}  // namespace kestrune::vpn
