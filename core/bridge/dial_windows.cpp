// Dialing the control channel on Windows: the named pipe, opened for overlapped I/O so the
// connection's blocked read or write can be cut short when it closes.
#include <windows.h>

#include <thread>

#include "core/bridge/dial.h"
#include "core/service/protocol/pipe_conn_windows.h"
#include "core/service/protocol/transport_windows.h"

namespace kestrune::service {

Result<std::unique_ptr<Conn>> Dial(const std::string& address, std::chrono::milliseconds limit) {
  const std::wstring name = Widen(address);
  const std::string what = "open " + address;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return PipeConn(pipe, PipeEnd::client);
    DWORD err = GetLastError();
    // Only a pipe whose every instance is taken is worth waiting for.
    if (err != ERROR_PIPE_BUSY) return WindowsError(what, err);
    if (std::chrono::steady_clock::now() + kDialRetry > deadline) {
      return Error(what + ": timed out while the service was busy");
    }
    std::this_thread::sleep_for(kDialRetry);
  }
}

}  // namespace kestrune::service
