// Standard input and output for the bridge on Linux.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/bridge/bridge.h"

namespace kestrune::service {
namespace {

// Reads from a descriptor it doesn't own: nothing here closes it. read() gives 0 at the end of
// input, which is also what Source promises.
class FdSource : public Source {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  Result<std::size_t> Read(char* data, std::size_t size) override {
    for (;;) {
      ssize_t n = ::read(fd_, data, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      // A signal came before any byte was read, so nothing is lost by reading again.
      if (errno == EINTR) continue;
      return Error(std::string("read standard input: ") + std::strerror(errno));
    }
  }

 private:
  int fd_;
};

// Writes to a descriptor that it likewise never closes.
class FdSink : public Sink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  Result<void> Write(std::string_view data) override {
    // write() may take only part of the data: if it takes 4 of 10 bytes, the next round offers the
    // other 6. Empty data returns without a call.
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return Error(std::string("write standard output: ") + std::strerror(errno));
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok();
  }

 private:
  int fd_;
};

}  // namespace

std::shared_ptr<Source> StandardInput() { return std::make_shared<FdSource>(STDIN_FILENO); }
std::shared_ptr<Sink> StandardOutput() { return std::make_shared<FdSink>(STDOUT_FILENO); }

}  // namespace kestrune::service
