// The control channel on Windows: a named pipe that only LocalSystem, administrators and
// interactive users may open, in byte mode, with overlapped I/O so a blocked read or write can
// be cut short when the connection closes.
#include "core/service/transport_windows.h"

#include <windows.h>
// windows.h first: the headers below depend on it.
#include <sddl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "core/service/transport.h"

namespace kestrune::service {

// The first call only measures and the second fills the buffer. The length is passed explicitly,
// so no terminator is counted or written. Empty text returns early because the API reports a zero
// length as a failure.
std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
  return out;
}

// The reverse of widen, with the same measure-then-fill pair. The size can't be taken from
// text.size(): one UTF-16 unit such as U+00E9 becomes two bytes.
std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Takes the code as an argument so that a caller can save it before cleanup calls overwrite the
// thread's last error. With no system text for code 1234, "read" gives "read: error 1234".
Error windowsError(const std::string& what, unsigned long code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (n > 0 && text != nullptr) {
    message = narrow(std::wstring(text, n));
    // System messages usually end in a full stop and a line break, which would spoil a one-line
    // error.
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

// Owns the pipe handle. Each transfer counts itself in inflight_, and Close waits for that count
// to reach zero before it closes the handle.
class PipeConn : public Conn {
 public:
  // A manual-reset event stays set, so one SetEvent wakes a blocked read and a blocked write
  // alike.
  explicit PipeConn(HANDLE pipe)
      : pipe_(pipe), closing_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~PipeConn() override {
    Close();
    CloseHandle(closing_);
  }

  // Returns 0 at the end of input. A read that Close cancels also ends this way, but one begun
  // after Close gets an error unless an earlier read had already seen the end.
  Result<std::size_t> Read(char* data, std::size_t size) override {
    DWORD want = size > kBufferSize * 16 ? kBufferSize * 16 : DWORD(size);
    Result<DWORD> n = io(false, data, want);
    if (!n) {
      if (ended_) return std::size_t{0};
      return n.error();
    }
    return std::size_t{*n};
  }

  // Sends everything in chunks of at most 1 MiB (65536 * 16), so the size always fits a DWORD. On
  // an error, earlier chunks may already have gone out.
  Result<void> Write(std::string_view data) override {
    while (!data.empty()) {
      DWORD chunk = data.size() > kBufferSize * 16 ? kBufferSize * 16 : DWORD(data.size());
      Result<DWORD> n = io(true, const_cast<char*>(data.data()), chunk);
      if (!n) return n.error();
      // Without this check a write that moves no bytes would loop forever.
      if (*n == 0) return Error("write: nothing written");
      data.remove_prefix(*n);
    }
    return ok();
  }

  void Close() override {
    std::unique_lock lock(mu_);
    if (closed_) return;
    // Set under the lock before the wait, so no new transfer can start while the pending ones
    // drain. The wait releases the lock, which io needs to count itself out.
    closed_ = true;
    SetEvent(closing_);
    // Pending operations see the event and cancel themselves; the handle goes once they have.
    drained_.wait(lock, [&] { return inflight_ == 0; });
    CloseHandle(pipe_);
  }

  // The handle stays owned by the connection and is valid only until Close.
  std::optional<NativeHandle> Handle() const override {
    std::lock_guard lock(mu_);
    if (closed_) return std::nullopt;
    return pipe_;
  }

 private:
  // One overlapped read or write, run to its end or cancelled by Close.
  Result<DWORD> io(bool write, char* data, DWORD size) {
    {
      std::lock_guard lock(mu_);
      if (closed_) return Error(write ? "write: connection closed" : "read: connection closed");
      ++inflight_;
    }
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOL done = write ? WriteFile(pipe_, data, size, nullptr, &ov)
                      : ReadFile(pipe_, data, size, nullptr, &ov);
    DWORD err = done ? ERROR_SUCCESS : GetLastError();
    DWORD n = 0;
    if (done || err == ERROR_IO_PENDING) {
      HANDLE wait[2] = {ov.hEvent, closing_};
      // If both events are set, the lower index wins, so a finished transfer isn't cancelled.
      if (WaitForMultipleObjects(2, wait, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIoEx(pipe_, &ov);
      }
      // Waits even after a cancel, because the system may use ov and data until the operation has
      // ended. A transfer that finished before the cancel took hold still counts as a success.
      err = GetOverlappedResult(pipe_, &ov, &n, TRUE) ? ERROR_SUCCESS : GetLastError();
    }
    CloseHandle(ov.hEvent);
    {
      std::lock_guard lock(mu_);
      // From here on Close may close pipe_, so nothing below touches it.
      --inflight_;
      drained_.notify_all();
    }
    if (err == ERROR_SUCCESS) return n;
    // Only a read turns these codes into an end of input; a write that meets them fails, since its
    // data wasn't delivered.
    if (!write && (err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED ||
                   err == ERROR_OPERATION_ABORTED)) {
      ended_ = true;  // the client went, or the connection was closed here
      return Error("read: end of input");
    }
    return windowsError(write ? "write" : "read", err);
  }

  HANDLE pipe_;
  HANDLE closing_;
  mutable std::mutex mu_;
  std::condition_variable drained_;
  int inflight_ = 0;
  bool closed_ = false;
  std::atomic<bool> ended_{false};
};

// Keeps one unconnected instance in next_ for the coming client and owns the security descriptor,
// which every new instance reuses.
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

  // Returns a null connection once the listener is closed. Only one thread may be in here at a
  // time, as callers would share next_.
  Result<std::unique_ptr<Conn>> Accept() override {
    std::unique_lock lock(mu_);
    for (;;) {
      if (closed_) return std::unique_ptr<Conn>();
      if (next_ == INVALID_HANDLE_VALUE) {
        next_ = createPipeInstance(name_, sd_, false);
        if (next_ == INVALID_HANDLE_VALUE) return windowsError("accept", GetLastError());
      }
      HANDLE pipe = next_;
      // Tells Close to leave the handle alone while connect uses it without the lock; Accept then
      // closes it itself after waking.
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
      // ERROR_PIPE_CONNECTED means that the client arrived between the creation of the instance
      // and the connect call, which is a success too.
      if (err == ERROR_SUCCESS || err == ERROR_PIPE_CONNECTED) {
        next_ = createPipeInstance(name_, sd_, false);  // retried on the next Accept if it fails
        return std::unique_ptr<Conn>(new PipeConn(pipe));
      }
      // A client that came and went before it was accepted: offer a fresh instance.
      CloseHandle(next_);
      next_ = INVALID_HANDLE_VALUE;
      if (err != ERROR_NO_DATA) return windowsError("accept", err);
    }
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
  // Waits for a client or for Close, and returns the Windows code instead of an Error so that
  // Accept can tell the cases apart.
  DWORD connect(HANDLE pipe) {
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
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

// Returns INVALID_HANDLE_VALUE on failure, with the reason in GetLastError. The handle isn't
// inherited by child processes.
HANDLE createPipeInstance(const std::wstring& name, PSECURITY_DESCRIPTOR sd, bool first) {
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  DWORD open =
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  return CreateNamedPipeW(name.c_str(), open, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                          PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0, &sa);
}

// The descriptor is freed here if the pipe can't be created; otherwise the listener takes it over.
Result<std::unique_ptr<Listener>> Listen(const std::string& address) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kPipeSecurity, SDDL_REVISION_1, &sd,
                                                            nullptr)) {
    return windowsError("security descriptor", GetLastError());
  }
  std::wstring name = widen(address);
  // The first instance claims the name: a pipe of that name held by anyone else fails here.
  HANDLE first = createPipeInstance(name, sd, true);
  if (first == INVALID_HANDLE_VALUE) {
    // Read before LocalFree, which may change the last error.
    DWORD err = GetLastError();
    LocalFree(sd);
    return windowsError("CreateNamedPipe", err);
  }
  return std::unique_ptr<Listener>(new PipeListener(std::move(name), sd, first));
}

}  // namespace kestrune::service
