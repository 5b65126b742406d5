// The relay between standard input and output and a control connection, on both systems.
#include "core/bridge/bridge.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrune::service {
namespace {

constexpr std::size_t kCopyBuffer = 64 * 1024;

// Room for both results, so neither copy ever waits to hand in its own.
struct Results {
  void put(Result<void> result) {
    {
      std::lock_guard lock(mu);
      queue.push_back(std::move(result));
    }
    ready.notify_one();
  }
  Result<void> first() {
    std::unique_lock lock(mu);
    ready.wait(lock, [&] { return !queue.empty(); });
    return queue.front();
  }

  std::mutex mu;
  std::condition_variable ready;
  std::deque<Result<void>> queue;
};

template <typename From, typename To>
Result<void> copy(From& from, To& to) {
  std::vector<char> buffer(kCopyBuffer);
  for (;;) {
    Result<std::size_t> n = from.Read(buffer.data(), buffer.size());
    if (!n) return n.error();
    if (*n == 0) return ok();
    if (Result<void> written = to.Write(std::string_view(buffer.data(), *n)); !written) {
      return written;
    }
  }
}

}  // namespace

Result<void> Bridge(std::shared_ptr<Conn> connection, std::shared_ptr<Source> input,
                    std::shared_ptr<Sink> output) {
  auto results = std::make_shared<Results>();
  std::thread([connection, input, results] { results->put(copy(*input, *connection)); }).detach();
  std::thread([connection, output, results] { results->put(copy(*connection, *output)); }).detach();
  Result<void> first = results->first();
  connection->Close();
  return first;
}

}  // namespace kestrune::service
