// The service program as a person runs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/cmd/testing/child_process.h"

namespace kestrune::vpn {
namespace {

using namespace std::chrono_literals;
using cmd::testing::ChildProcess;

std::string program() { return std::getenv("KESTRUNE_VPN"); }

TEST(ProgramRunTest, UsageAndTheServiceCommandOutsideSystemd) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"status"}, {"run", "now"}}) {
    std::vector<std::string> argv{program()};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess p(argv, {});
    EXPECT_EQ(p.wait(), 2);
    EXPECT_EQ(p.err(), "usage: kestrune-vpn install|uninstall|service|run\n");
    EXPECT_EQ(p.out(), "");
  }
  ChildProcess service({program(), "service"}, {});
  EXPECT_EQ(service.wait(), 1);
  EXPECT_EQ(service.err(), "not started by systemd: NOTIFY_SOCKET is not set\n");
}

TEST(ProgramRunTest, ASecondServiceOnATakenAddressFails) {
  const std::string address = (std::filesystem::temp_directory_path() /
                               ("kestrune-vpn-run-" + std::to_string(::getpid()) + ".sock"))
                                  .string();
  const std::vector<std::string> env{"KESTRUNE_VPN_ADDRESS=" + address};
  ChildProcess first({program(), "run"}, env);
  ASSERT_TRUE(first.awaitOutput("KestruneVPN.info(1): started\n", 10s)) << first.out();

  ChildProcess second({program(), "run"}, env);
  EXPECT_EQ(second.wait(), 1);
  const std::string line = "KestruneVPN.error(1): listening on " + address + ": ";
  EXPECT_EQ(second.out().rfind(line, 0), 0u) << second.out();
  EXPECT_EQ(second.out().find("started"), std::string::npos);
  EXPECT_FALSE(second.err().empty()) << "the failure is also on standard error";

  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(), 0);
  const std::string out = first.out();
  EXPECT_EQ(out.substr(out.size() - 30), "\nKestruneVPN.info(1): stopped\n") << out;
  EXPECT_FALSE(std::filesystem::exists(address));
}

TEST(ProgramRunTest, AnInterruptStopsTheForegroundService) {
  const std::string address = (std::filesystem::temp_directory_path() /
                               ("kestrune-vpn-int-" + std::to_string(::getpid()) + ".sock"))
                                  .string();
  ChildProcess p({program(), "run"}, {"KESTRUNE_VPN_ADDRESS=" + address});
  ASSERT_TRUE(p.awaitOutput("started\n", 10s)) << p.out();
  p.signal(SIGINT);
  EXPECT_EQ(p.wait(), 0);
  EXPECT_NE(p.out().find("KestruneVPN.info(1): stopped\n"), std::string::npos) << p.out();
  EXPECT_EQ(p.err(), "");
}

}  // namespace
}  // namespace kestrune::vpn
