// The controller's Engine on a recording runner: what reaches the runner, and what comes back.
#include "core/cmd/kestrune-vpn/runner_engine.h"

#include <gtest/gtest.h>

namespace kestrune::vpn {
namespace {

using namespace std::chrono_literals;

// Lives outside the runner because the engine builds and owns its runner; the test reads the calls
// through this shared record.
struct Recorded {
  std::string config, assets;
  // Starts at 0, so the -1 the test looks for can only have come from Start.
  int descriptor = 0;
  std::int64_t probeLimit = 0;
  int stops = 0;
};

// A runner that records what it is asked and answers a fixed round trip.
class RecordingRunner {
 public:
  RecordingRunner(Recorded& r, Result<std::int64_t> roundTrip)
      : r_(r), roundTrip_(std::move(roundTrip)) {}

  Result<void> Start(const std::string& config, int descriptor, const std::string& assets) {
    r_.config = config;
    r_.descriptor = descriptor;
    r_.assets = assets;
    // Fails on purpose, so the test can see that the runner's error reaches the caller unchanged.
    return Error("config: bad");
  }
  Result<void> Stop() {
    ++r_.stops;
    return ok();
  }
  Result<std::int64_t> Probe(std::int64_t limit) {
    r_.probeLimit = limit;
    return roundTrip_;
  }
  // The two counters differ, so swapping up and down in the engine would show.
  std::int64_t TrafficUp() const { return 1234; }
  std::int64_t TrafficDown() const { return 5678; }

 private:
  Recorded& r_;
  Result<std::int64_t> roundTrip_;
};

using RecordingEngine = RunnerEngine<RecordingRunner>;

TEST(RunnerEngineTest, PassesCallsThroughWithoutADescriptor) {
  Recorded r;
  // The arguments are forwarded to the RecordingRunner constructor; the plain integer becomes a
  // successful Result.
  RecordingEngine engine(r, std::int64_t{7});
  Result<void> started = engine.Start("{}", "/tmp/lists");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), "config: bad");
  EXPECT_EQ(r.config, "{}");
  EXPECT_EQ(r.descriptor, -1);
  EXPECT_EQ(r.assets, "/tmp/lists");
  EXPECT_TRUE(engine.Stop());
  EXPECT_EQ(r.stops, 1);
  EXPECT_EQ(engine.Traffic(), (std::pair<std::int64_t, std::int64_t>{1234, 5678}));
}

TEST(RunnerEngineTest, ProbeTruncatesToWholeMillisecondsBothWays) {
  Recorded r;
  RecordingEngine engine(r, std::int64_t{42});
  Result<service::Duration> rtt = engine.Probe(1999999us);
  // 1999999 microseconds are 1999.999 ms, which truncates to 1999 where rounding would give 2000.
  EXPECT_EQ(r.probeLimit, 1999);
  ASSERT_TRUE(rtt);
  EXPECT_EQ(*rtt, 42ms);
  (void)engine.Probe(999us);
  // A limit below one millisecond reaches the runner as 0, not as 1.
  EXPECT_EQ(r.probeLimit, 0);

  // Reuses the same record, so the 10000 below also proves that the failing probe did reach the
  // runner.
  RecordingEngine failing(r, Error("tunnel is not running"));
  Result<service::Duration> failed = failing.Probe(10s);
  EXPECT_EQ(r.probeLimit, 10000);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "tunnel is not running");
}

}  // namespace
}  // namespace kestrune::vpn
