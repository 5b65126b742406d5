// The runner without a running instance, and the starts it refuses.
#include "core/tunnel/runner.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kestrune::tunnel {
namespace {

// This text passes the configuration checks, so a start that uses it gets as far as the
// descriptor, which is what the last refusal below needs.
constexpr const char* kConfig = R"({"inbounds": [{"protocol": "tun", "settings": {"name": "kt0"}}],
                                    "outbounds": [{"protocol": "freedom", "tag": "proxy"}]})";

TEST(Tunnel, IdleRunnerAnswersWithoutAnInstance) {
  Runner runner;
  EXPECT_TRUE(runner.Stop().ok());
  EXPECT_EQ(runner.TrafficUp(), 0);
  EXPECT_EQ(runner.TrafficDown(), 0);
  // The timeout plays no part here: with no instance the probe fails at once with a fixed text.
  auto p = runner.Probe(1000);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().text(), "tunnel is not running");
}

TEST(Tunnel, RefusesWhatCannotStartAndLeavesNothingRunning) {
  Runner runner;
  auto bad = runner.Start("{\"inbounds\": 3}", -1, "");
  ASSERT_FALSE(bad.ok());
  // rfind with position 0 can match only at the very start, so this is a prefix test; the wording
  // after "config: " may change freely.
  EXPECT_EQ(bad.error().text().rfind("config: ", 0), 0u) << bad.error().text();
  auto unsupported =
      runner.Start(R"({"inbounds": [{"protocol": "tun", "settings": {"name": "kt0"}}],
                               "outbounds": [{"protocol": "vmess", "tag": "proxy"}]})",
                   -1, "");
  ASSERT_FALSE(unsupported.ok());
  EXPECT_EQ(unsupported.error().text(), R"(config: vmess settings need a "vnext" list)");
#ifdef _WIN32
  auto fd = runner.Start(kConfig, 3, "");
  ASSERT_FALSE(fd.ok());
  EXPECT_EQ(fd.error().text(), "tunnel descriptor: no tunnel descriptor on Windows: pass -1");
#else
  // A descriptor that is not a TUN device: duplicated, then refused by the engine.
  auto fd = runner.Start(kConfig, 0, "");
  ASSERT_FALSE(fd.ok());
  EXPECT_EQ(fd.error().text().rfind("tun descriptor", 0), 0u) << fd.error().text();
#endif
  // After three refused starts the runner must answer like one that was never started, so a failed
  // Start may not leave a half-built instance behind.
  EXPECT_EQ(runner.Probe(100).error().text(), "tunnel is not running");
  EXPECT_EQ(runner.TrafficUp(), 0);
}

TEST(Tunnel, ProbeUrlIsABuildSettingTheEnvironmentOverrides) {
#ifdef _WIN32
  // On Windows an empty value removes the variable, so both branches leave it unset.
  _putenv_s("KESTRUNE_PROBE_URL", "");
#else
  unsetenv("KESTRUNE_PROBE_URL");
#endif
  std::string built = ProbeUrl();
  // Only the path is checked, because the rest of the default depends on the build.
  EXPECT_NE(built.find("/generate_204"), std::string::npos);
#ifdef _WIN32
  _putenv_s("KESTRUNE_PROBE_URL", "http://203.0.113.9/generate_204");
#else
  setenv("KESTRUNE_PROBE_URL", "http://203.0.113.9/generate_204", 1);
#endif
  // The second call must see the new value, so ProbeUrl may not cache its first answer.
  EXPECT_EQ(ProbeUrl(), "http://203.0.113.9/generate_204");
}

}  // namespace
}  // namespace kestrune::tunnel
