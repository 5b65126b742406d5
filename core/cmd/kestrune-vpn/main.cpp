// kestrune-vpn: installs, removes and runs the VPN service.
#include <iostream>

#include "core/cmd/kestrune-vpn/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto commands = kestrune::vpn::SystemCommands();
  return kestrune::vpn::CommandLine(args, *commands, std::cerr);
}
