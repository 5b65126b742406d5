// The console's and the journal's lines for log entries.
#include "core/cmd/kestrune-vpn/logger.h"

#include <gtest/gtest.h>

namespace kestrune::vpn {
namespace {

TEST(LoggerTest, ConsoleLinesNameTheSourceLevelAndEvent) {
  std::string out;
  // The sink appends to out by reference, so out has to be declared before log. Both entries
  // collect there, which checks their order too.
  SinkLogger log(std::make_shared<ConsoleSink>([&](const std::string& line) { out += line; }));
  log.Info("started");
  log.Error("listening on /run/kestrune/vpn.sock: bind: Address already in use");
  EXPECT_EQ(out,
            "KestruneVPN.info(1): started\n"
            "KestruneVPN.error(1): listening on /run/kestrune/vpn.sock: bind: Address already in "
            "use\n");
}

TEST(LoggerTest, JournalLinesCarryThePriorityOnEveryLine) {
  std::string out;
  SinkLogger log(std::make_shared<JournalSink>([&](const std::string& lines) { out += lines; }));
  log.Info("connected through \"eth0\"");
  log.Error("stopping the tunnel: a\nb");
  // The error's second line needs its own "<3>", because the priority is read line by line; a bare
  // "b" would lose the error level.
  EXPECT_EQ(out, "<6>connected through \"eth0\"\n<3>stopping the tunnel: a\n<3>b\n");
}

}  // namespace
}  // namespace kestrune::vpn
