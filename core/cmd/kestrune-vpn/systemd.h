#pragma once

#include <string>
#include <vector>

#include "core/common/result.h"

// The service's registration with systemd: its unit file and the systemctl calls around it.
namespace kestrune::vpn {

inline constexpr const char* kUnitName = "kestrune-vpn.service";
inline constexpr const char* kUnitDirectory = "/etc/systemd/system";

// Runs "systemctl" with the given arguments; fails with the command and its own error text.
class Systemctl {
 public:
  virtual ~Systemctl() = default;
  virtual Result<void> Run(const std::vector<std::string>& args) = 0;
};

// The executable path as the first word of ExecStart: quoted when it needs it, with systemd's
// specifier and variable characters doubled. A path systemd can't take fails.
Result<std::string> execStartPath(const std::string& executable);

// The unit that runs executable with "service".
Result<std::string> unitText(const std::string& executable);

// Writes and enables the unit and starts the service; an installed service is stopped first.
Result<void> installUnit(Systemctl& systemctl, const std::string& unitDirectory,
                         const std::string& executable);

// Stops, disables and removes the unit; without a unit file there is nothing to do.
Result<void> uninstallUnit(Systemctl& systemctl, const std::string& unitDirectory);

}  // namespace kestrune::vpn
