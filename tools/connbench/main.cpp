// kestrune-connbench: TCP connection rate and held connections, for benchmarks.
//   serve ADDRESS PORT [--hold] [--threads N]
//       accepts connections and closes each at once (so TIME_WAIT is on this side), or with
//       --hold keeps them open; runs until killed
//   rate ADDRESS PORT SECONDS THREADS [INFLIGHT]
//       each thread keeps INFLIGHT connects outstanding (32 unless given); a connection counts
//       once it is established and the server's close has been read
//   hold ADDRESS PORT COUNT SECONDS
//       opens COUNT connections, prints "held COUNT" once all are established, keeps them for
//       SECONDS, closes them
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tools/connbench/hold.h"
#include "tools/connbench/rate.h"
#include "tools/connbench/server.h"
#include "tools/connbench/sockets.h"

namespace cb = kestrune::connbench;

namespace {

constexpr const char* kUsage =
    "usage: kestrune-connbench serve ADDRESS PORT [--hold] [--threads N]\n"
    "       kestrune-connbench rate ADDRESS PORT SECONDS THREADS [INFLIGHT]\n"
    "       kestrune-connbench hold ADDRESS PORT COUNT SECONDS\n";

// Accepts only a whole decimal number: for "12x" parsing stops at the x, short of the end, and the
// text is refused. Empty and overflowing text fail through ec. The value may have been written
// even when the result is false, for example by a 0 where at least 1 is needed.
bool parse_count(const std::string& text, long& value, long at_least = 1) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= at_least;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "kestrune-connbench: %s\n", text.c_str());
  return 1;
}

// The list must already be sorted, in microseconds. The position is rounded down: with 200
// entries, 0.99 * 199 = 197.01 picks entry 197, and 1.0 picks the last. An empty list gives 0,
// which also keeps size() - 1 from wrapping.
double percentile_ms(std::vector<uint32_t>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  auto at = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
  return sorted[at] / 1000.0;
}

int run_serve(const cb::Endpoint& at, const std::vector<std::string>& flags) {
  cb::ServeOptions options;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    long threads = 0;
    if (flags[i] == "--hold") {
      // Flags may come in either order. "--threads" without a valid number after it falls through
      // to the usage text.
      options.hold = true;
    } else if (flags[i] == "--threads" && i + 1 < flags.size() &&
               parse_count(flags[i + 1], threads)) {
      options.threads = static_cast<int>(threads);
      ++i;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // A failure here is only reported and the server still starts, unlike in the other two modes,
  // which stop. Held connections keep their descriptors, hence the higher limit of 1,048,576
  // against 65,536.
  if (auto raised = cb::raise_open_file_limit(options.hold ? 1 << 20 : 1 << 16); !raised) {
    std::fprintf(stderr, "kestrune-connbench: %s\n", raised.error().text().c_str());
  }
  auto served = cb::serve(at, options);
  return served ? 0 : fail(served.error().text());
}

int run_rate(const cb::Endpoint& to, long seconds, long threads, long in_flight) {
  cb::RateOptions options;
  options.duration = std::chrono::seconds(seconds);
  options.threads = static_cast<int>(threads);
  options.in_flight = static_cast<int>(in_flight);
  // One descriptor per outstanding connect and 64 to spare: 4 threads with 32 each ask for 192.
  if (auto raised = cb::raise_open_file_limit(static_cast<std::size_t>(threads * in_flight) + 64);
      !raised) {
    return fail(raised.error().text());
  }
  auto result = cb::measure_rate(to, options);
  if (!result) return fail(result.error().text());
  cb::RateCounts& c = result->counts;
  double elapsed = result->elapsed.count();
  // percentile_ms() below relies on this order.
  std::sort(c.latencies_us.begin(), c.latencies_us.end());
  // The duration is at least one second, so the division is by a positive number. A temporary
  // string behind c_str() lives until the call ends.
  std::printf(
      "completed %llu in %.2f s: %.0f per second (%ld threads x %ld in flight); "
      "errors %llu: refused %llu, reset %llu, timed out %llu, no local port %llu, other %llu%s%s; "
      "connect to close p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
      static_cast<unsigned long long>(c.completed), elapsed,
      static_cast<double>(c.completed) / elapsed, threads, in_flight,
      static_cast<unsigned long long>(c.errors()), static_cast<unsigned long long>(c.refused),
      static_cast<unsigned long long>(c.reset), static_cast<unsigned long long>(c.timed_out),
      static_cast<unsigned long long>(c.no_address), static_cast<unsigned long long>(c.other),
      c.other != 0 ? " last " : "", c.other != 0 ? cb::errno_text(c.last_other).c_str() : "",
      percentile_ms(c.latencies_us, 0.5), percentile_ms(c.latencies_us, 0.99),
      percentile_ms(c.latencies_us, 1.0));
  // A run with errors still succeeds as long as one connection completed.
  return c.completed > 0 ? 0 : 1;
}

int run_hold(const cb::Endpoint& to, long count, long seconds) {
  if (auto raised = cb::raise_open_file_limit(static_cast<std::size_t>(count) + 64); !raised) {
    return fail(raised.error().text());
  }
  auto held = cb::open_connections(to, static_cast<std::size_t>(count), std::chrono::seconds(30));
  if (!held) return fail(held.error().text());
  std::printf("held %zu\n", held->size());
  // Output to a pipe is buffered, so without the flush a waiting script would see the line only
  // after the sleep. The connections close when held goes out of scope on return.
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Mode, address and port are read before the mode is known, so all three must be there.
  if (args.size() < 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  auto endpoint = cb::parse_endpoint(args[1], args[2]);
  if (!endpoint) return fail(endpoint.error().text());
  const std::string& mode = args[0];
  // c keeps its 32 when INFLIGHT is left out, because parse_count() is then not called for it.
  long a = 0, b = 0, c = 32;
  if (mode == "serve") {
    return run_serve(*endpoint, std::vector<std::string>(args.begin() + 3, args.end()));
  }
  if (mode == "rate" && (args.size() == 5 || args.size() == 6) && parse_count(args[3], a) &&
      parse_count(args[4], b) && (args.size() == 5 || parse_count(args[5], c))) {
    return run_rate(*endpoint, a, b, c);
  }
  // Zero seconds is allowed here: the connections are closed right after the line is printed.
  if (mode == "hold" && args.size() == 5 && parse_count(args[3], a) && parse_count(args[4], b, 0)) {
    return run_hold(*endpoint, a, b);
  }
  // An unknown mode, a wrong number of arguments and a bad number all end here with status 2,
  // apart from 1 for a failed run.
  std::fputs(kUsage, stderr);
  return 2;
}
