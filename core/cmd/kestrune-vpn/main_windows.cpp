// The commands on Windows, on the real parts.
#include "core/cmd/kestrune-vpn/parts.h"
#include "core/cmd/kestrune-vpn/service_windows.h"

namespace kestrune::vpn {

std::unique_ptr<Commands> SystemCommands() { return WindowsCommands(SystemParts); }

}  // namespace kestrune::vpn
