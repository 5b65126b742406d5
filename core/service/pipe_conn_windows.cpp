// A connection over a named pipe handle, for both ends of the control channel: overlapped I/O,
// so a read or write blocked on one thread can be cut short when another closes the connection.
#include "core/service/pipe_conn_windows.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "core/service/transport_windows.h"

namespace kestrune::service {
namespace {

// The most one ReadFile or WriteFile asks for.
constexpr DWORD kChunk = 1 << 20;

class PipeConn : public Conn {
 public:
  PipeConn(HANDLE pipe, PipeEnd end)
      : pipe_(pipe), end_(end), closing_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~PipeConn() override {
    Close();
    CloseHandle(closing_);
  }

  Result<std::size_t> Read(char* data, std::size_t size) override {
    Outcome r = io(false, data, size > kChunk ? kChunk : DWORD(size));
    if (r.err == ERROR_SUCCESS) return std::size_t{r.n};
    if (r.closedHere && end_ == PipeEnd::server) {
      if (ended_) return std::size_t{0};
      return Error("read: connection closed");
    }
    if (endsInput(r.err)) {
      ended_ = true;  // the other end went, or the connection was closed here
      return std::size_t{0};
    }
    if (ended_) return std::size_t{0};
    return windowsError("read", r.err);
  }

  Result<void> Write(std::string_view data) override {
    while (!data.empty()) {
      DWORD size = data.size() > kChunk ? kChunk : DWORD(data.size());
      Outcome r = io(true, const_cast<char*>(data.data()), size);
      if (r.closedHere && end_ == PipeEnd::server) return Error("write: connection closed");
      if (r.err != ERROR_SUCCESS) return windowsError("write", r.err);
      if (r.n == 0) return Error("write: nothing written");
      data.remove_prefix(r.n);
    }
    return ok();
  }

  void Close() override {
    std::unique_lock lock(mu_);
    if (closed_) return;
    closed_ = true;
    SetEvent(closing_);
    // Pending operations see the event and cancel themselves; the handle goes once they have.
    drained_.wait(lock, [&] { return inflight_ == 0; });
    CloseHandle(pipe_);
  }

  std::optional<NativeHandle> Handle() const override {
    std::lock_guard lock(mu_);
    if (closed_) return std::nullopt;
    return pipe_;
  }

 private:
  // How one operation ended: err is ERROR_SUCCESS when n bytes moved. closedHere: Close had
  // already been called, so nothing was started (err is then ERROR_OPERATION_ABORTED).
  struct Outcome {
    DWORD err;
    DWORD n;
    bool closedHere;
  };

  bool endsInput(DWORD err) const {
    if (err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED ||
        err == ERROR_OPERATION_ABORTED) {
      return true;
    }
    // The service's end being torn down while this side reads.
    return end_ == PipeEnd::client && err == ERROR_NO_DATA;
  }

  // One overlapped read or write, run to its end or cancelled by Close.
  Outcome io(bool write, char* data, DWORD size) {
    {
      std::lock_guard lock(mu_);
      if (closed_) return {ERROR_OPERATION_ABORTED, 0, true};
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
      if (WaitForMultipleObjects(2, wait, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIoEx(pipe_, &ov);
      }
      err = GetOverlappedResult(pipe_, &ov, &n, TRUE) ? ERROR_SUCCESS : GetLastError();
    }
    CloseHandle(ov.hEvent);
    {
      std::lock_guard lock(mu_);
      --inflight_;
      drained_.notify_all();
    }
    return {err, n, false};
  }

  HANDLE pipe_;
  PipeEnd end_;
  HANDLE closing_;
  mutable std::mutex mu_;
  std::condition_variable drained_;
  int inflight_ = 0;
  bool closed_ = false;
  std::atomic<bool> ended_{false};
};

}  // namespace

std::unique_ptr<Conn> pipeConn(HANDLE pipe, PipeEnd end) {
  return std::make_unique<PipeConn>(pipe, end);
}

}  // namespace kestrune::service
