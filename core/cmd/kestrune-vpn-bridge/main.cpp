// kestrune-vpn-bridge: relays standard input and output to the VPN service's control channel.
// Exit codes: 0 when either side ended, 1 on a read or write error, 3 when the service can't be
// reached.
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <csignal>
#endif

#include "core/bridge/bridge.h"
#include "core/bridge/dial.h"
#include "core/service/protocol/address.h"

namespace {

void writeError(const std::string& line) {
#ifdef _WIN32
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
#else
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
#endif
}

}  // namespace

int main() {
#ifndef _WIN32
  // A closed standard output is a write error to report, not a reason to die silently.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  using namespace kestrune::service;
  auto connection = Dial(Address());
  if (!connection) {
    writeError("The VPN service isn't running: " + connection.error().text() + "\n");
    return 3;
  }
  kestrune::Result<void> relayed =
      Bridge(std::shared_ptr<Conn>(std::move(*connection)), StandardInput(), StandardOutput());
  if (!relayed) {
    writeError(relayed.error().text() + "\n");
    return 1;
  }
  return 0;
}
