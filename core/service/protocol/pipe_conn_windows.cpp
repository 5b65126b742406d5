// A connection over a named pipe handle, for both ends of the control channel: overlapped I/O,
// so a read or write blocked on one thread can be cut short when another closes the connection.
#include "core/service/protocol/pipe_conn_windows.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/service/protocol/framing.h"
#include "core/service/protocol/transport_windows.h"

namespace kestrune::service {
namespace {

// The most one ReadFile or WriteFile asks for.
constexpr DWORD kChunk = 1 << 20;

// Starts the one-byte reads of input waits. The system cancels the I/O a thread started when that
// thread ends, and the server's threads come and go, so these reads all start on this one
// thread, which lives as long as the process.
class ReadStarter {
 public:
  static ReadStarter& get() {
    static ReadStarter* starter = new ReadStarter();  // never destroyed: see above
    return *starter;
  }

  // Runs start on the starter's thread; false when there is no such thread.
  bool run(const std::function<void()>& start) {
    std::unique_lock lock(mu_);
    if (!running_) return false;
    const std::uint64_t mine = ++queued_;
    jobs_.push_back(&start);
    changed_.notify_all();
    changed_.wait(lock, [&] { return done_ >= mine; });
    return true;
  }

 private:
  ReadStarter() {
    try {
      std::thread([this] { work(); }).detach();
      running_ = true;
    } catch (const std::system_error&) {
    }
  }

  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      changed_.wait(lock, [&] { return !jobs_.empty(); });
      const std::function<void()>* job = jobs_.front();
      jobs_.pop_front();
      lock.unlock();
      (*job)();
      lock.lock();
      ++done_;
      changed_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<const std::function<void()>*> jobs_;
  std::uint64_t queued_ = 0;
  std::uint64_t done_ = 0;
  bool running_ = false;
};

class NamedPipeConn : public Conn {
 public:
  NamedPipeConn(HANDLE pipe, PipeEnd end)
      : pipe_(pipe), end_(end), closing_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~NamedPipeConn() override {
    Close();
    CloseHandle(closing_);
    if (inputEvent_ != nullptr) CloseHandle(inputEvent_);
  }

  Result<std::size_t> Read(char* data, std::size_t size) override {
    if (size > 0 && takeHeld(data)) return std::size_t{1};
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
    return WindowsError("read", r.err);
  }

  Result<std::size_t> ReadNow(char* data, std::size_t size) override {
    if (size == 0) return std::size_t{0};
    if (takeHeld(data)) return std::size_t{1};
    DWORD available = 0;
    bool peeked = false;
    {
      std::lock_guard lock(mu_);
      if (!closed_) {
        ++inflight_;
        peeked = true;
      }
    }
    bool ok = false;
    if (peeked) {
      ok = PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr);
      std::lock_guard lock(mu_);
      --inflight_;
      drained_.notify_all();
    }
    if (ok && available == 0) return Error::coded(LineReader::kNothingYet, "nothing to read yet");
    // Bytes that are there, or a pipe that is closed or broken: a read returns at once.
    return Read(data, ok ? std::min<std::size_t>(size, available) : size);
  }

  // A one-byte read left pending, and a wait of the system's thread pool on its completion.
  bool AwaitInput(std::function<void()> ready) override {
    std::unique_lock lock(mu_);
    if (closed_ || awaiting_) return false;
    if (inputEvent_ == nullptr) {
      inputEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      if (inputEvent_ == nullptr) return false;
    }
    inputOv_ = OVERLAPPED{};
    inputOv_.hEvent = inputEvent_;
    bool started = false;
    if (!ReadStarter::get().run([&] {
          started = ReadFile(pipe_, &heldByte_, 1, nullptr, &inputOv_) ||
                    GetLastError() == ERROR_IO_PENDING;
        }) ||
        !started) {
      return false;  // no thread to start it on, or the pipe has ended: a read tells how
    }
    ready_ = std::move(ready);
    awaiting_ = true;
    ++inflight_;
    if (!RegisterWaitForSingleObject(&wait_, inputEvent_, inputCame, this, INFINITE,
                                     WT_EXECUTEONLYONCE)) {
      CancelIoEx(pipe_, &inputOv_);
      DWORD n = 0;
      if (GetOverlappedResult(pipe_, &inputOv_, &n, TRUE) && n == 1) held_ = true;
      ready_ = nullptr;
      awaiting_ = false;
      --inflight_;
      drained_.notify_all();
      return false;
    }
    return true;
  }

  Result<void> Write(std::string_view data) override {
    while (!data.empty()) {
      DWORD size = data.size() > kChunk ? kChunk : DWORD(data.size());
      Outcome r = io(true, const_cast<char*>(data.data()), size);
      if (r.closedHere && end_ == PipeEnd::server) return Error("write: connection closed");
      if (r.err != ERROR_SUCCESS) return WindowsError("write", r.err);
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
    if (awaiting_) CancelIoEx(pipe_, &inputOv_);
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

  // Gives the byte the input wait read, if it holds one.
  bool takeHeld(char* data) {
    std::lock_guard lock(mu_);
    if (!held_) return false;
    held_ = false;
    data[0] = heldByte_;
    return true;
  }

  // The end of an input wait, on a thread of the pool.
  static void CALLBACK inputCame(void* context, BOOLEAN) {
    auto* self = static_cast<NamedPipeConn*>(context);
    std::function<void()> ready;
    {
      std::lock_guard lock(self->mu_);
      DWORD n = 0;
      if (GetOverlappedResult(self->pipe_, &self->inputOv_, &n, FALSE) && n == 1) {
        self->held_ = true;
      }
      UnregisterWait(self->wait_);  // from its own callback: it does not wait for it
      ready = std::move(self->ready_);
      self->awaiting_ = false;
      --self->inflight_;
      self->drained_.notify_all();
    }
    // The connection may be gone once its lock is let go: only ready is used.
    ready();
  }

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
  // The input wait, guarded by mu_.
  HANDLE inputEvent_ = nullptr;
  OVERLAPPED inputOv_{};
  HANDLE wait_ = nullptr;
  std::function<void()> ready_;
  char heldByte_ = 0;
  bool held_ = false;
  bool awaiting_ = false;
};

}  // namespace

std::unique_ptr<Conn> PipeConn(HANDLE pipe, PipeEnd end) {
  return std::make_unique<NamedPipeConn>(pipe, end);
}

}  // namespace kestrune::service
