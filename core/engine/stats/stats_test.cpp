/*
 * Checks the counter registry and the counting stream wrapper. The first test compares the
 * pointers that registering and finding give, then adds to one counter from several threads. The
 * second drives the wrapper over a scripted stream inside a coroutine, and compares the counters
 * with the bytes that went through once the io context has run dry.
 */
#include "core/engine/stats/stats.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/stats/counting_stream.h"

namespace kestrune::engine::stats {
namespace {

TEST(StatsManager, NamesCountersAndCountsFromManyThreads) {
  Manager m;
  EXPECT_EQ(outbound_uplink("proxy"), "outbound>>>proxy>>>traffic>>>uplink");
  EXPECT_EQ(outbound_downlink("proxy"), "outbound>>>proxy>>>traffic>>>downlink");
  EXPECT_EQ(m.find(outbound_uplink("proxy")), nullptr);
  Counter* c = m.register_counter(outbound_uplink("proxy"));
  EXPECT_EQ(m.register_counter(outbound_uplink("proxy")), c);
  EXPECT_EQ(m.find(outbound_uplink("proxy")), c);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([c] {
      for (int i = 0; i < 10000; ++i) c->add(3);
    });
  }
  for (auto& t : threads) t.join();
  // No addition may be lost between threads: 8 threads times 10000 rounds times 3 is 240000.
  EXPECT_EQ(c->value(), 8 * 10000 * 3);
}

// A stream double: reads give the scripted chunks, writes are kept.
class ScriptedStream final : public Stream {
 public:
  std::vector<std::string> reads;
  std::string written;
  asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer buf) override {
    // With the script used up, a read gives 0, which the reading loop below takes as the end.
    if (reads.empty()) co_return std::size_t{0};
    std::string chunk = reads.front();
    reads.erase(reads.begin());
    std::memcpy(buf.data(), chunk.data(), chunk.size());
    co_return chunk.size();
  }
  asio::awaitable<Result<void>> write(asio::const_buffer buf) override {
    written.append(static_cast<const char*>(buf.data()), buf.size());
    co_return ok();
  }
  asio::awaitable<Result<void>> shutdown_write() override { co_return ok(); }
  void close() override {}
};

TEST(CountingStream, CountsWritesUpAndReadsDown) {
  Manager m;
  Counter* up = m.register_counter("up");
  Counter* down = m.register_counter("down");
  auto inner = std::make_unique<ScriptedStream>();
  inner->reads = {"hello", "world!"};
  // The wrapper takes ownership of the stream, so this plain pointer is kept to look at the
  // written bytes later; it is valid as long as s lives.
  ScriptedStream* raw = inner.get();
  CountingStream s(std::move(inner), up, down);
  asio::io_context io;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        char buf[64];
        std::size_t total = 0;
        for (;;) {
          auto n = co_await s.read(asio::buffer(buf));
          if (!n.ok() || *n == 0) break;
          total += *n;
        }
        // "hello" is 5 bytes and "world!" is 6; the last read adds 0.
        EXPECT_EQ(total, 11u);
        (void)co_await s.write(asio::buffer(std::string(100, 'x')));
      },
      asio::detached);
  // Returns when the coroutine is done and no work is left, so the checks below see the final
  // values.
  io.run();
  EXPECT_EQ(raw->written.size(), 100u);
  EXPECT_EQ(up->value(), 100);
  EXPECT_EQ(down->value(), 11);
}

}  // namespace
}  // namespace kestrune::engine::stats
