#pragma once

#include <windows.h>

#include <memory>

#include "core/service/protocol/transport.h"

namespace kestrune::service {

// Which end of the control pipe a connection is. The two read and write alike and differ only
// where the pipe is already gone: the client takes a pipe the service emptied (ERROR_NO_DATA)
// and one closed on its own side as the end of input, and reports a write on a closed
// connection with the system's text; the server says "connection closed".
enum class PipeEnd { server, client };

// A connection over an open pipe handle made for overlapped I/O; it owns pipe. Close may come
// from any thread: a blocked read or write is cancelled and the handle closed once none runs.
std::unique_ptr<Conn> PipeConn(HANDLE pipe, PipeEnd end);

}  // namespace kestrune::service
