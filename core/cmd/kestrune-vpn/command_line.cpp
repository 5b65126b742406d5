// The program's command line: one word picks the platform's command, and the exit code says
// how it went.
#include "core/cmd/kestrune-vpn/commands.h"

namespace kestrune::vpn {

int CommandLine(const std::vector<std::string>& args, Commands& commands, std::ostream& err) {
  Result<void> (Commands::*command)() = nullptr;
  if (args.size() == 1) {
    const std::string& word = args[0];
    if (word == "install") command = &Commands::Install;
    if (word == "uninstall") command = &Commands::Uninstall;
    if (word == "service") command = &Commands::Service;
    if (word == "run") command = &Commands::Run;
  }
  if (command == nullptr) {
    err << kUsage << "\n" << std::flush;
    return 2;
  }
  Result<void> done = (commands.*command)();
  if (!done) {
    err << done.error().text() << "\n" << std::flush;
    return 1;
  }
  return 0;
}

}  // namespace kestrune::vpn
