#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/common/result.h"

namespace kestrune::vpn {

inline constexpr const char* kUsage = "usage: kestrune-vpn install|uninstall|service|run";

// The four commands as the platform carries them out.
class Commands {
 public:
  virtual ~Commands() = default;
  // Installs or updates the service and starts it.
  virtual Result<void> Install() = 0;
  // Stops and removes the service; nothing to do is success.
  virtual Result<void> Uninstall() = 0;
  // Runs as the service; fails when the service manager did not start this process.
  virtual Result<void> Service() = 0;
  // Runs the service handler in the foreground until interrupted.
  virtual Result<void> Run() = 0;
};

// This platform's commands.
std::unique_ptr<Commands> SystemCommands();

// Runs the one command in args (the arguments after the program name); gives the exit code:
// 0 done, 1 failed (its error on err), 2 wrong arguments (the usage line on err).
int CommandLine(const std::vector<std::string>& args, Commands& commands, std::ostream& err);

}  // namespace kestrune::vpn
