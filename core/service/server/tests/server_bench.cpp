// Figures of the control protocol server: the cost of a 32 MiB "start" line and the latency of
// "status" while a start holds the controller's operation lock.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "core/service/protocol/framing.h"
#include "core/service/protocol/wire.h"
#include "core/service/protocol/wire_base64.h"
#include "core/service/server/server.h"
#include "core/service/server/tests/line_buffer.h"
#include "core/service/server/tests/test_controller.h"

// Live heap bytes and their peak, counted by replacing the global allocation functions.
namespace {
// Counts usable block sizes rather than requested ones, so that what operator new adds is the same
// figure operator delete takes off.
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};
}  // namespace

// Every allocation of the process goes through here, the server's threads included, so the
// counters are atomic. A size of 0 asks malloc for 1 byte, since malloc(0) may return null, which
// would be taken for lack of memory.
void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  std::size_t now = liveBytes += malloc_usable_size(p);
  std::size_t peak = peakBytes.load();
  // A failed exchange reloads peak with the stored value, so the loop ends once this thread's
  // total is stored or another thread has stored one at least as high.
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  // The size has to be read before the free; afterwards the block may no longer be asked about.
  liveBytes -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace kestrune::service {
namespace {

// A "start" line of just under 32 MiB: a configuration and two lists of random bytes.
const std::string& bigStartLine() {
  // Built once, on the first call, which DecodeStartLine makes before its timed loop.
  static const std::string line = [] {
    std::string config = R"({"inbounds":[{"protocol":"tun"}],"outbounds":[)";
    for (int i = 0; i < 200; ++i) {
      config += R"({"protocol":"vless","tag":"proxy)" + std::to_string(i) +
                R"(","settings":{"vnext":[{"address":"server.example","port":443}]}},)";
    }
    // Each entry of the loop ends in a comma, so this last outbound, without one, is what keeps
    // the array valid JSON.
    config += R"({"protocol":"freedom","tag":"direct"}]})";
    std::string head = ordered_json({{"id", 1}, {"method", "start"}}).dump();
    // Drops the closing brace so that params can be appended as text; the return below closes the
    // geosite string, params and the request.
    head.pop_back();
    head += R"(,"params":{"config":)" + ordered_json(config).dump() +
            R"(,"name":"Test","session":"s","geoip":")";
    // Leaves 1 byte for the line feed and 64 for the text around the second list and for base64
    // padding.
    const std::size_t budget = LineReader::kMaxLine - 1 - head.size() - 64;
    // Base64 turns 3 bytes into 4 characters, and the budget is shared by two lists: a budget of
    // 800 gives 300 bytes, 400 characters for each list.
    std::string bytes(budget / 4 * 3 / 2, '\0');
    std::uint32_t x = 12345;
    for (char& c : bytes) {
      // A fixed seed and wrapping unsigned arithmetic give the same bytes on every run. The byte
      // comes from bits 16 to 23, because the low bits of such a generator repeat quickly.
      x = x * 1103515245 + 12345;
      c = static_cast<char>(x >> 16);
    }
    std::string b64 = EncodeBase64(bytes);
    return head + b64 + R"(","geosite":")" + b64 + "\"}}";
  }();
  return line;
}

void DecodeStartLine(benchmark::State& state) {
  const std::string& line = bigStartLine();
  std::string input = line + "\n";
  double peakRatio = 0;
  for (auto _ : state) {
    std::size_t before = liveBytes.load();
    // Restarts the peak from the current level, so that the line and its copy in input, already
    // allocated, do not count.
    peakBytes = before;
    std::size_t at = 0;
    // Hands out the input in pieces of at most 64 KiB, as a socket would, and returns 0 once it is
    // used up.
    LineReader reader([&](char* out, std::size_t size) -> Result<std::size_t> {
      std::size_t n = std::min({size, std::size_t{65536}, input.size() - at});
      std::memcpy(out, input.data() + at, n);
      at += n;
      return n;
    });
    auto got = reader.Next();
    auto request = DecodeRequest(*got);
    Result<StartRequest> start = DecodeStartRequest(*got);
    benchmark::DoNotOptimize(request);
    if (!request || !start) state.SkipWithError("the line did not decode");
    // Taken while the line and both decoded values are still alive. Each iteration overwrites it,
    // so the counter reports the last one.
    peakRatio = double(peakBytes.load() - before) / double(line.size());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(line.size()));
  state.counters["line_MiB"] = double(line.size()) / (1 << 20);
  state.counters["peak_x_line"] = peakRatio;
}
BENCHMARK(DecodeStartLine)->Unit(benchmark::kMillisecond)->Iterations(5);

// A blocking line client on the Unix socket.
class Dialer {
 public:
  explicit Dialer(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
  }
  ~Dialer() { ::close(fd_); }
  void send(const std::string& s) {
    if (::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) != ssize_t(s.size())) std::abort();
  }
  // One read may bring several lines; those after the first stay in buf_ for the next call.
  std::string line() {
    for (;;) {
      if (std::optional<std::string> out = testing::takeLine(buf_)) return *out;
      char chunk[4096];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) std::abort();
      buf_.append(chunk, std::size_t(n));
    }
  }
  // Lines until the response to id (events are skipped).
  std::string response(int id) {
    // The comma after the number keeps id 1 from matching the response to id 10.
    const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
    for (;;) {
      std::string l = line();
      if (l.rfind(prefix, 0) == 0) return l;
    }
  }

 private:
  int fd_;
  std::string buf_;
};

void StatusWhileStarting(benchmark::State& state) {
  testing::TestController t;
  std::string path = (t.root / "bench.sock").string();
  auto listener = Listen(path);
  if (!listener) {
    state.SkipWithError(listener.error().text().c_str());
    return;
  }
  std::thread serve([&] { (void)Serve(**listener, t.controller); });

  Dialer starter(path);
  // Closed before the start is sent, so that the start is sure to be held at the probe.
  t.engine->probe.close();
  starter.send(ordered_json({{"id", 1},
                             {"method", "start"},
                             {"params", {{"config", testing::kConfig}, {"session", "s"}}}})
                   .dump() +
               "\n");
  t.engine->probe.awaitHeld();  // the start now holds the operation lock

  Dialer client(path);
  client.line();  // the first event
  std::vector<double> micros;
  int id = 10;
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    client.send("{\"id\":" + std::to_string(id) + ",\"method\":\"status\"}\n");
    std::string reply = client.response(id);
    auto end = std::chrono::steady_clock::now();
    // Neither "connected" nor "disconnected" contains this word, so a start that has ended early
    // is noticed. The search runs after the clock has stopped.
    if (reply.find("connecting") == std::string::npos) state.SkipWithError("not connecting");
    micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
    ++id;
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) {
    // The index is capped at the last sample: of 5000 sorted samples, 0.50 picks index 2500, and a
    // q of 1 would pick 4999.
    return micros[std::min(micros.size() - 1, std::size_t(q * micros.size()))];
  };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = micros.back();

  // The order matters: the start can only be answered once the probe is open, and Serve returns to
  // the join only after the listener is closed.
  t.engine->probe.open();
  starter.response(1);
  (*listener)->Close();
  serve.join();
}
BENCHMARK(StatusWhileStarting)->Unit(benchmark::kMicrosecond)->Iterations(5000);

}  // namespace
}  // namespace kestrune::service

BENCHMARK_MAIN();
