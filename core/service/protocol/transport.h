#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/result.h"
#include "core/service/protocol/peer.h"

// The control channel's byte transport: a named pipe on Windows, a Unix stream socket on Linux.
namespace kestrune::service {

#ifdef _WIN32
using NativeHandle = void*;
#else
using NativeHandle = int;
#endif

// One accepted connection. Read and Write may run on different threads at the same time; Close
// may be called from any thread and makes a blocked Read or Write return.
class Conn {
 public:
  virtual ~Conn() = default;
  // Reads what is there, up to size bytes; 0 at the end of input.
  virtual Result<std::size_t> Read(char* data, std::size_t size) = 0;
  // Writes all of data.
  virtual Result<void> Write(std::string_view data) = 0;
  // Ends the connection; the client sees its end once everything written has been read.
  virtual void Close() = 0;
  // The operating system's handle of the connection, for the identity check.
  virtual std::optional<NativeHandle> Handle() const = 0;

  // Waiting for input without a thread, where the platform offers it. ReadNow reads what is
  // there and fails with LineReader::kNothingYet when nothing is; AwaitInput calls ready once,
  // on a thread of its own, when input (or the end) has come, and gives false when it cannot
  // wait this way (ready is then never called, and Read does the waiting). Without them, ReadNow
  // is Read.
  virtual Result<std::size_t> ReadNow(char* data, std::size_t size) { return Read(data, size); }
  virtual bool AwaitInput(std::function<void()> /*ready*/) { return false; }
};

// The code of an Accept failure that may pass by itself (the process or the system is out of
// descriptors, memory or buffers): the caller waits a while and tries again.
inline constexpr const char* kAcceptLater = "ACCEPT_LATER";

class Listener {
 public:
  virtual ~Listener() = default;
  // Waits for the next connection; gives nullptr once Close was called.
  virtual Result<std::unique_ptr<Conn>> Accept() = 0;
  // Stops listening (callable from any thread); a waiting Accept or Rest returns.
  virtual void Close() = 0;
  // Waits for the given time, or less when Close is called.
  virtual void Rest(std::chrono::milliseconds time) = 0;

  // How the server learns who is connected.
  PeerLookup PeerOf = service::PeerOf;
};

// Creates the control channel at address (a pipe name or a socket path).
Result<std::unique_ptr<Listener>> Listen(const std::string& address);

}  // namespace kestrune::service
