// The commands on Windows, on the real parts.
#include "core/cmd/kestrune-vpn/parts.h"
#include "core/cmd/kestrune-vpn/service_windows.h"

namespace kestrune::vpn {

std::unique_ptr<Commands> systemCommands() { return windowsCommands(systemParts); }

}  // namespace kestrune::vpn
