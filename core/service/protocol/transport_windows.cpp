// The control channel on Windows: a named pipe that only LocalSystem, administrators and
// interactive users may open, in byte mode, overlapped so a waiting accept can be cut short
// when the listener closes. An accepted instance becomes a pipe connection (pipe_conn_windows).
#include "core/service/protocol/transport_windows.h"

#include <windows.h>
// windows.h first: the headers below depend on it.
#include <sddl.h>

#include <mutex>

#include "core/service/protocol/pipe_conn_windows.h"
#include "core/service/protocol/transport.h"

namespace kestrune::service {

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

Error WindowsError(const std::string& what, unsigned long code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (n > 0 && text != nullptr) {
    message = Narrow(std::wstring(text, n));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
      message.pop_back();
    }
  }
  if (text != nullptr) LocalFree(text);
  if (message.empty()) message = "error " + std::to_string(code);
  return Error(what + ": " + message);
}

namespace {

constexpr DWORD kBufferSize = 65536;

// Failures for want of handles, memory or quota pass once some are freed.
Error acceptError(DWORD code) {
  switch (code) {
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_NONPAGED_SYSTEM_RESOURCES:
    case ERROR_PAGED_SYSTEM_RESOURCES:
    case ERROR_WORKING_SET_QUOTA:
    case ERROR_PAGEFILE_QUOTA:
    case ERROR_COMMITMENT_LIMIT:
    case ERROR_NOT_ENOUGH_QUOTA:
      return Error::coded(kAcceptLater, WindowsError("accept", code).text());
    default:
      return WindowsError("accept", code);
  }
}

class PipeListener : public Listener {
 public:
  PipeListener(std::wstring name, PSECURITY_DESCRIPTOR sd, HANDLE first)
      : name_(std::move(name)),
        sd_(sd),
        next_(first),
        closing_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~PipeListener() override {
    Close();
    std::lock_guard lock(mu_);
    if (next_ != INVALID_HANDLE_VALUE) CloseHandle(next_);
    CloseHandle(closing_);
    LocalFree(sd_);
  }

  Result<std::unique_ptr<Conn>> Accept() override {
    std::unique_lock lock(mu_);
    if (closed_) return std::unique_ptr<Conn>();
    if (next_ == INVALID_HANDLE_VALUE) {
      next_ = createPipeInstance(name_, sd_, false);
      if (next_ == INVALID_HANDLE_VALUE) return acceptError(GetLastError());
    }
    HANDLE pipe = next_;
    accepting_ = true;
    lock.unlock();
    DWORD err = connect(pipe);
    lock.lock();
    accepting_ = false;
    if (closed_) {
      CloseHandle(next_);
      next_ = INVALID_HANDLE_VALUE;
      return std::unique_ptr<Conn>();
    }
    // ERROR_NO_DATA: a client that connected and closed its end before this accept. What it
    // wrote is still in the pipe and reads before the end, as from a socket whose peer has
    // closed; dropping the instance would lose its request.
    if (err == ERROR_SUCCESS || err == ERROR_PIPE_CONNECTED || err == ERROR_NO_DATA) {
      next_ = createPipeInstance(name_, sd_, false);  // retried on the next Accept if it fails
      return PipeConn(pipe, PipeEnd::server);
    }
    Error failed = acceptError(err);
    // An instance left waiting keeps the name taken while accepting rests.
    if (failed.code() == kAcceptLater) return failed;
    CloseHandle(next_);
    next_ = INVALID_HANDLE_VALUE;
    return failed;
  }

  void Rest(std::chrono::milliseconds time) override {
    WaitForSingleObject(closing_, DWORD(time.count()));
  }

  void Close() override {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    SetEvent(closing_);
    // The waiting instance goes now, so the pipe's name is free once Close returns (or as soon
    // as a waiting Accept has woken).
    if (!accepting_ && next_ != INVALID_HANDLE_VALUE) {
      CloseHandle(next_);
      next_ = INVALID_HANDLE_VALUE;
    }
  }

 private:
  DWORD connect(HANDLE pipe) {
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ov.hEvent == nullptr) return GetLastError();
    DWORD err = ConnectNamedPipe(pipe, &ov) ? ERROR_SUCCESS : GetLastError();
    if (err == ERROR_IO_PENDING) {
      HANDLE wait[2] = {ov.hEvent, closing_};
      if (WaitForMultipleObjects(2, wait, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &ov);
      }
      DWORD n;
      err = GetOverlappedResult(pipe, &ov, &n, TRUE) ? ERROR_SUCCESS : GetLastError();
    }
    CloseHandle(ov.hEvent);
    return err;
  }

  std::wstring name_;
  PSECURITY_DESCRIPTOR sd_;
  std::mutex mu_;
  HANDLE next_;
  HANDLE closing_;
  bool accepting_ = false;
  bool closed_ = false;
};

}  // namespace

HANDLE createPipeInstance(const std::wstring& name, PSECURITY_DESCRIPTOR sd, bool first) {
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  DWORD open =
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  return CreateNamedPipeW(name.c_str(), open, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                          PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0, &sa);
}

Result<std::unique_ptr<Listener>> Listen(const std::string& address) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kPipeSecurity, SDDL_REVISION_1, &sd,
                                                            nullptr)) {
    return WindowsError("security descriptor", GetLastError());
  }
  std::wstring name = Widen(address);
  // The first instance claims the name: a pipe of that name held by anyone else fails here.
  HANDLE first = createPipeInstance(name, sd, true);
  if (first == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    LocalFree(sd);
    return WindowsError("CreateNamedPipe", err);
  }
  return std::unique_ptr<Listener>(new PipeListener(std::move(name), sd, first));
}

}  // namespace kestrune::service
