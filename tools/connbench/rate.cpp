/*
 * Measures how many TCP connections per second can be opened and then closed by the server. Each
 * thread runs its own Connector with its own epoll instance and counters, so the threads share
 * only the read-only endpoint and options. A slot that finishes or fails is opened again until the
 * time is up. measure_rate() then joins the threads and adds up their counts.
 */
#include "tools/connbench/rate.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace kestrune::connbench {

namespace {

using Clock = std::chrono::steady_clock;

// Sorts an errno value into its counter; for the unnamed ones only the latest value is kept.
void count_failure(RateCounts& counts, int error) {
  switch (error) {
    case ECONNREFUSED:
      ++counts.refused;
      break;
    case ECONNRESET:
    case EPIPE:
      ++counts.reset;
      break;
    case ETIMEDOUT:
      ++counts.timed_out;
      break;
    case EADDRNOTAVAIL:
      ++counts.no_address;
      break;
    default:
      ++counts.other;
      counts.last_other = error;
  }
}

// One thread's connections. A slot is one outstanding connection; its epoll tag carries the
// slot's index and a generation, so an event can never be taken for the slot's next socket.
class Connector {
 public:
  Connector(const Endpoint& to, const RateOptions& options) : to_(to), options_(options) {}

  Result<RateCounts> run(Clock::time_point until) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) return Error("epoll_create1: " + errno_text(errno));
    slots_.resize(static_cast<std::size_t>(options_.in_flight));
    for (std::size_t i = 0; i < slots_.size(); ++i) open(i, Clock::now());
    std::vector<epoll_event> events(slots_.size());
    Clock::time_point next_sweep = Clock::now() + kSweepEvery;
    for (;;) {
      // Waits 10 ms at most, so the end of the run and the sweep are noticed without any events.
      // Events that come back after the end are dropped uncounted.
      int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 10);
      Clock::time_point now = Clock::now();
      if (now >= until) break;
      for (int i = 0; i < n; ++i) handle(events[static_cast<std::size_t>(i)], now);
      if (now >= next_sweep) {
        sweep(now);
        next_sweep = now + kSweepEvery;
      }
    }
    for (auto& slot : slots_) {
      if (slot.fd >= 0) close(slot.fd);
    }
    close(epoll_);
    // A member is not moved on return by itself; without the move the whole latency list would be
    // copied.
    return std::move(counts_);
  }

 private:
  static constexpr auto kSweepEvery = std::chrono::milliseconds(50);
  // After a connect that failed at once (no socket, no port), wait before the next one rather
  // than spin.
  static constexpr auto kRetryAfter = std::chrono::milliseconds(50);

  struct Slot {
    int fd = -1;
    uint32_t generation = 0;
    bool connected = false;
    Clock::time_point started;  // of the outstanding connect, or when to retry if fd is -1
  };

  void open(std::size_t index, Clock::time_point now) {
    Slot& slot = slots_[index];
    ++slot.generation;
    slot.connected = false;
    // Start of the latency and of the timeout; the failure paths replace it with the time of the
    // next try.
    slot.started = now;
    Connecting connecting = start_connect(to_);
    if (connecting.fd < 0) {
      count_failure(counts_, connecting.error);
      slot.fd = -1;
      slot.started = now + kRetryAfter;
      return;
    }
    slot.fd = connecting.fd;
    // Edge-triggered: one writable edge when the handshake ends, one readable edge for the
    // server's FIN.
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    // Slot 3 in generation 7 gives (3 << 32) | 7; handle() takes the index from the upper half and
    // the generation from the lower.
    event.data.u64 = (static_cast<uint64_t>(index) << 32) | slot.generation;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, slot.fd, &event) != 0) {
      count_failure(counts_, errno);
      close(slot.fd);
      slot.fd = -1;
      slot.started = now + kRetryAfter;
    }
  }

  void replace(std::size_t index, Clock::time_point now) {
    close(slots_[index].fd);
    slots_[index].fd = -1;
    open(index, now);
  }

  void handle(const epoll_event& event, Clock::time_point now) {
    auto index = static_cast<std::size_t>(event.data.u64 >> 32);
    Slot& slot = slots_[index];
    if (slot.fd < 0 || static_cast<uint32_t>(event.data.u64) != slot.generation) return;
    if (!slot.connected) {
      if ((event.events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) == 0) return;
      int error = connect_result(slot.fd);
      if (error != 0) {
        count_failure(counts_, error);
        replace(index, now);
        return;
      }
      // No return here: the same event may already report the server's close, and an edge is not
      // reported twice.
      slot.connected = true;
    }
    if ((event.events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) == 0) return;
    char buffer[256];
    // Must read until EAGAIN, end of stream or an error, because edge-triggered epoll won't
    // announce leftover data again.
    for (;;) {
      ssize_t got = read(slot.fd, buffer, sizeof(buffer));
      if (got > 0) continue;  // the server is not meant to send anything; skip it
      if (got == 0) {
        ++counts_.completed;
        // Counted from the start of the connect to the time epoll_wait returned, which all events
        // of one batch share.
        auto took = std::chrono::duration_cast<std::chrono::microseconds>(now - slot.started);
        counts_.latencies_us.push_back(static_cast<uint32_t>(took.count()));
        replace(index, now);
        return;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      count_failure(counts_, errno);
      replace(index, now);
      return;
    }
  }

  // Reopens slots whose retry time has come and gives up on connections older than the timeout.
  // This covers established ones the server hasn't closed, too.
  void sweep(Clock::time_point now) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      Slot& slot = slots_[i];
      if (slot.fd < 0) {
        if (now >= slot.started) open(i, now);
      } else if (now - slot.started >= options_.timeout) {
        ++counts_.timed_out;
        replace(i, now);
      }
    }
  }

  // References, so the caller's endpoint and options must outlive the Connector.
  const Endpoint& to_;
  const RateOptions& options_;
  int epoll_ = -1;
  std::vector<Slot> slots_;
  RateCounts counts_;
};

}  // namespace

void RateCounts::add(const RateCounts& more) {
  completed += more.completed;
  refused += more.refused;
  reset += more.reset;
  timed_out += more.timed_out;
  no_address += more.no_address;
  other += more.other;
  // Taken over only if there was such an error; otherwise a thread without one would wipe the
  // value.
  if (more.other != 0) last_other = more.last_other;
  latencies_us.insert(latencies_us.end(), more.latencies_us.begin(), more.latencies_us.end());
}

Result<RateResult> measure_rate(const Endpoint& to, const RateOptions& options) {
  // Filled before any thread starts and never resized, so each thread can write to its own element
  // through a reference.
  std::vector<Result<RateCounts>> results(static_cast<std::size_t>(options.threads),
                                          Error("rate: thread did not run"));
  Clock::time_point start = Clock::now();
  Clock::time_point until = start + options.duration;
  {
    // The jthreads join at the end of this block, so the results are complete before they are
    // read.
    std::vector<std::jthread> threads;
    for (auto& result : results) {
      threads.emplace_back([&to, &options, &result, until] {
        Connector connector(to, options);
        result = connector.run(until);
      });
    }
  }
  RateResult total;
  total.elapsed = until - start;  // nothing ending later is counted
  for (auto& result : results) {
    // One failed thread fails the whole measurement, since a sum without it would show too low a
    // rate.
    if (!result) return Error::wrap("rate: ", result.error());
    total.counts.add(*result);
  }
  return total;
}

}  // namespace kestrune::connbench
