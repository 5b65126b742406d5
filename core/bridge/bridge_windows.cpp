// Standard input and output for the bridge on Windows: the pipes the app hands its child.
#include <windows.h>

#include "core/bridge/bridge.h"
#include "core/service/protocol/transport_windows.h"

namespace kestrune::service {
namespace {

// Reads from a handle it doesn't own and never closes.
class HandleSource : public Source {
 public:
  explicit HandleSource(HANDLE h) : h_(h) {}
  Result<std::size_t> Read(char* data, std::size_t size) override {
    // A process started without standard input has no handle here; that counts as input that has
    // already ended.
    if (h_ == nullptr || h_ == INVALID_HANDLE_VALUE) return std::size_t{0};
    DWORD n = 0;
    // The limit is applied before the cast, because DWORD has 32 bits: a size of 4 GiB would turn
    // into 0, and a read of 0 bytes would look like the end.
    DWORD want = size > (1u << 20) ? (1u << 20) : DWORD(size);
    if (ReadFile(h_, data, want, &n, nullptr)) return std::size_t{n};
    DWORD err = GetLastError();
    // The writing end was closed: the end of input.
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return std::size_t{0};
    return WindowsError("read standard input", err);
  }

 private:
  HANDLE h_;
};

class HandleSink : public Sink {
 public:
  explicit HandleSink(HANDLE h) : h_(h) {}
  Result<void> Write(std::string_view data) override {
    // Unlike the source, a missing handle is an error here, or the bytes would vanish unnoticed.
    if (h_ == nullptr || h_ == INVALID_HANDLE_VALUE) {
      return WindowsError("write standard output", ERROR_INVALID_HANDLE);
    }
    while (!data.empty()) {
      DWORD n = 0;
      // Larger data goes out in pieces of at most 1 MiB, so 3 MiB takes at least three calls. The
      // prefix dropped is what was really written, not what was offered.
      DWORD size = data.size() > (1u << 20) ? (1u << 20) : DWORD(data.size());
      if (!WriteFile(h_, data.data(), size, &n, nullptr)) {
        return WindowsError("write standard output", GetLastError());
      }
      data.remove_prefix(n);
    }
    return ok();
  }

 private:
  HANDLE h_;
};

}  // namespace

// The handle is looked up when this is called and kept by the returned object, so a later change
// of the process's standard input doesn't affect it.
std::shared_ptr<Source> StandardInput() {
  return std::make_shared<HandleSource>(GetStdHandle(STD_INPUT_HANDLE));
}
std::shared_ptr<Sink> StandardOutput() {
  return std::make_shared<HandleSink>(GetStdHandle(STD_OUTPUT_HANDLE));
}

}  // namespace kestrune::service
