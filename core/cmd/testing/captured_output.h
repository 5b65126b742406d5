#pragma once

// What a child program writes on its standard output and error, as the reader threads of the
// programs' tests take it in, for ChildProcess on both systems.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kestrune::cmd::testing {

class CapturedOutput {
 public:
  // Waits until standard output holds text; false after timeout.
  bool awaitOutput(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return grew_.wait_for(lock, timeout, [&] { return out_.find(text) != std::string::npos; });
  }
  // The next line of standard output after those already taken (without its line end), or
  // nothing when none comes within timeout.
  std::optional<std::string> line(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    std::size_t end = std::string::npos;
    if (!grew_.wait_for(lock, timeout, [&] {
          end = out_.find('\n', taken_);
          return end != std::string::npos;
        })) {
      return std::nullopt;
    }
    std::string l = out_.substr(taken_, end - taken_);
    taken_ = end + 1;
    return l;
  }
  std::string out() {
    std::lock_guard lock(mu_);
    return out_;
  }
  std::string err() {
    std::lock_guard lock(mu_);
    return err_;
  }

 protected:
  enum class Stream { out, err };
  // Starts a reader thread for each stream: read(stream) takes it in until it ends. The owner
  // joins them (joinReaders) before it goes.
  void startReaders(const std::function<void(Stream)>& read) {
    outReader_ = std::thread(read, Stream::out);
    errReader_ = std::thread(read, Stream::err);
  }
  void joinReaders() {
    if (outReader_.joinable()) outReader_.join();
    if (errReader_.joinable()) errReader_.join();
  }
  // Called by a reader thread with what it has read.
  void append(Stream stream, const char* data, std::size_t size) {
    {
      std::lock_guard lock(mu_);
      (stream == Stream::out ? out_ : err_).append(data, size);
    }
    grew_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable grew_;
  std::string out_, err_;
  std::size_t taken_ = 0;  // bytes of out_ given out as lines
  std::thread outReader_, errReader_;
};

}  // namespace kestrune::cmd::testing
