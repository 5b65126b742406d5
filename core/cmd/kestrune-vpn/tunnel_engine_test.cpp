/*
 * Checks tunnelEngine against fake calls that write their arguments into a Recorded and return
 * fixed results, so no real tunnel runs. Each test builds the calls with recording, hands them to
 * an engine, calls the engine and then reads the Recorded to see what came through.
 */
#include "core/cmd/kestrune-vpn/tunnel_engine.h"

#include <gtest/gtest.h>

namespace kestrune::vpn {
namespace {

using namespace std::chrono_literals;

struct Recorded {
  std::string config, assets;
  int descriptor = 0;
  std::int64_t probeLimit = 0;
  int stops = 0;
};

// The calls hold r by reference, so r must outlive the engine; roundTrip is copied into the probe
// call.
TunnelCalls recording(Recorded& r, Result<std::int64_t> roundTrip) {
  return TunnelCalls{
      [&r](const std::string& config, int descriptor, const std::string& assets) -> Result<void> {
        r.config = config;
        r.descriptor = descriptor;
        r.assets = assets;
        return Error("config: bad");
      },
      [&r]() -> Result<void> {
        ++r.stops;
        return ok();
      },
      [&r, roundTrip](std::int64_t limit) {
        r.probeLimit = limit;
        return roundTrip;
      },
      [] { return std::int64_t{1234}; },
      [] { return std::int64_t{5678}; },
  };
}

TEST(TunnelEngineTest, PassesCallsThroughWithoutADescriptor) {
  Recorded r;
  tunnelEngine engine(recording(r, std::int64_t{7}));
  Result<void> started = engine.Start("{}", "/tmp/lists");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), "config: bad");
  EXPECT_EQ(r.config, "{}");
  // Recorded starts this at 0, so -1 can only have come from the engine.
  EXPECT_EQ(r.descriptor, -1);
  EXPECT_EQ(r.assets, "/tmp/lists");
  EXPECT_TRUE(engine.Stop());
  EXPECT_EQ(r.stops, 1);
  EXPECT_EQ(engine.Traffic(), (std::pair<std::int64_t, std::int64_t>{1234, 5678}));
}

TEST(TunnelEngineTest, ProbeTruncatesToWholeMillisecondsBothWays) {
  Recorded r;
  tunnelEngine engine(recording(r, std::int64_t{42}));
  // 1999999 us is 1999.999 ms: rounding would give 2000, truncation gives 1999.
  Result<service::Duration> rtt = engine.Probe(1999999us);
  EXPECT_EQ(r.probeLimit, 1999);
  ASSERT_TRUE(rtt);
  EXPECT_EQ(*rtt, 42ms);
  (void)engine.Probe(999us);
  EXPECT_EQ(r.probeLimit, 0);

  tunnelEngine failing(recording(r, Error("tunnel is not running")));
  Result<service::Duration> failed = failing.Probe(10s);
  EXPECT_EQ(r.probeLimit, 10000);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "tunnel is not running");
}

}  // namespace
}  // namespace kestrune::vpn
