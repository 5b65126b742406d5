// Dialing the control channel on Windows: the named pipe, with overlapped I/O so a blocked read
// or write can be cut short when the connection closes.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/service/dial.h"
#include "core/service/transport_windows.h"

namespace kestrune::service {
namespace {

// Upper bound of one ReadFile or WriteFile, 1 MiB. A Write of 2.5 MiB therefore takes at least
// three rounds through io.
constexpr DWORD kChunk = 1 << 20;

// Read and Write may be running on other threads when Close is called. Each io call counts itself
// in inflight_ before it touches pipe_, and Close frees the handle only once that count is back to
// zero.
class ClientPipe : public Conn {
 public:
  explicit ClientPipe(HANDLE pipe)
      : pipe_(pipe), closing_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~ClientPipe() override {
    // Close comes first because I/O still in progress may be waiting on closing_.
    Close();
    CloseHandle(closing_);
  }

  Result<std::size_t> Read(char* data, std::size_t size) override {
    DWORD n = 0;
    DWORD err = io(false, data, size > kChunk ? kChunk : DWORD(size), &n);
    if (err == ERROR_SUCCESS) return std::size_t{n};
    // The service closed its end, or this side was closed: the end of the connection.
    if (err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED ||
        err == ERROR_OPERATION_ABORTED || err == ERROR_NO_DATA) {
      return std::size_t{0};
    }
    return windowsError("read", err);
  }

  Result<void> Write(std::string_view data) override {
    while (!data.empty()) {
      DWORD n = 0;
      DWORD size = data.size() > kChunk ? kChunk : DWORD(data.size());
      // The cast only lets reads and writes share io; WriteFile does not change the buffer.
      DWORD err = io(true, const_cast<char*>(data.data()), size, &n);
      if (err != ERROR_SUCCESS) return windowsError("write", err);
      data.remove_prefix(n);
    }
    return ok();
  }

  void Close() override {
    std::unique_lock lock(mu_);
    if (closed_) return;
    closed_ = true;
    // The event is set before the wait, or a read with no data coming would keep inflight_ above
    // zero forever. The wait releases mu_, which io needs to lower the count.
    SetEvent(closing_);
    drained_.wait(lock, [&] { return inflight_ == 0; });
    CloseHandle(pipe_);
  }

  std::optional<NativeHandle> Handle() const override {
    std::lock_guard lock(mu_);
    if (closed_) return std::nullopt;
    return pipe_;
  }

 private:
  DWORD io(bool write, char* data, DWORD size, DWORD* n) {
    {
      std::lock_guard lock(mu_);
      if (closed_) return ERROR_OPERATION_ABORTED;
      ++inflight_;
    }
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // No byte count is taken here, so even a call that finishes at once gets its count from
    // GetOverlappedResult below.
    BOOL done = write ? WriteFile(pipe_, data, size, nullptr, &ov)
                      : ReadFile(pipe_, data, size, nullptr, &ov);
    DWORD err = done ? ERROR_SUCCESS : GetLastError();
    if (done || err == ERROR_IO_PENDING) {
      HANDLE wait[2] = {ov.hEvent, closing_};
      if (WaitForMultipleObjects(2, wait, FALSE, INFINITE) != WAIT_OBJECT_0) CancelIoEx(pipe_, &ov);
      // Cancelling is only a request. Waiting here until the operation has really ended keeps the
      // kernel from using ov or the caller's buffer after this function returns.
      err = GetOverlappedResult(pipe_, &ov, n, TRUE) ? ERROR_SUCCESS : GetLastError();
    }
    CloseHandle(ov.hEvent);
    {
      std::lock_guard lock(mu_);
      --inflight_;
    }
    drained_.notify_all();
    return err;
  }

  HANDLE pipe_;
  HANDLE closing_;
  mutable std::mutex mu_;
  std::condition_variable drained_;
  int inflight_ = 0;
  bool closed_ = false;
};

}  // namespace

Result<std::unique_ptr<Conn>> Dial(const std::string& address, std::chrono::milliseconds limit) {
  const std::wstring name = widen(address);
  const std::string what = "open " + address;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return std::unique_ptr<Conn>(new ClientPipe(pipe));
    DWORD err = GetLastError();
    // Only a pipe whose every instance is taken is worth waiting for.
    if (err != ERROR_PIPE_BUSY) return windowsError(what, err);
    // The coming sleep is counted in, so no wait starts that would end past the deadline. The
    // first open is tried even when limit is zero.
    if (std::chrono::steady_clock::now() + kDialRetry > deadline) {
      return Error(what + ": timed out while the service was busy");
    }
    std::this_thread::sleep_for(kDialRetry);
  }
}

}  // namespace kestrune::service
