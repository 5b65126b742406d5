#pragma once

#include <functional>
#include <memory>

#include "core/cmd/kestrune-vpn/commands.h"
#include "core/cmd/kestrune-vpn/program.h"

namespace kestrune::vpn {

// The commands on Windows, the handler built on the given parts.
std::unique_ptr<Commands> WindowsCommands(std::function<ProgramParts()> parts);

}  // namespace kestrune::vpn
