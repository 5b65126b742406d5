// The machine's own IP Helper table, read-only: these checks change no setting. Under Wine they
// show which functions the platform offers; the configuration calls themselves are covered with a
// fake table in network_windows_test.cpp.
#include <gtest/gtest.h>

#include "core/service/network/network_windows.h"

namespace kestrune::service::winip {
namespace {

TEST(SystemIpHelperTest, RouteInterfacesAreFoundByNameAndIndex) {
  auto ip = SystemIpHelper();
  std::vector<Route> routes;
  ASSERT_EQ(ip->ForwardTable(Family::IPv4, routes), kSuccess);
  if (routes.empty()) GTEST_SKIP() << "this system lists no IPv4 routes";
  for (const Route& r : routes) {
    std::string name;
    ASSERT_EQ(ip->NameOfIndex(r.index, name), kSuccess) << r.destination.text();
    EXPECT_FALSE(name.empty());
    std::uint32_t index = 0;
    ASSERT_EQ(ip->IndexOfName(name, index), kSuccess) << name;
    EXPECT_EQ(index, r.index) << name;
    Luid luid = 0;
    ASSERT_EQ(ip->IndexToLuid(index, luid), kSuccess) << name;
    EXPECT_EQ(luid, r.luid) << name;
    std::printf("route %s through \"%s\" (index %u)\n", r.destination.text().c_str(), name.c_str(),
                index);
  }
  std::uint32_t index = 0;
  EXPECT_EQ(ip->IndexOfName("no such adapter", index), kNotFound);
}

TEST(SystemIpHelperTest, DefaultInterfaceAnswersWithoutError) {
  WindowsNetwork net(nullptr, SystemIpHelper());
  auto name = net.DefaultInterface();
  ASSERT_TRUE(name.ok()) << name.error().text();
  std::printf("default interface: \"%s\"\n", name->c_str());
}

TEST(SystemIpHelperTest, WatchRegistersAndStops) {
  WindowsNetwork net(nullptr, SystemIpHelper());
  auto stop = net.Watch([] {});
  ASSERT_TRUE(stop.ok()) << stop.error().text();
  (*stop)();
}

TEST(SystemIpHelperTest, UpOfAMissingAdapterGivesUpAfterFiveSeconds) {
  WindowsNetwork net(nullptr, SystemIpHelper());
  auto up = net.Up("kestrune test adapter that does not exist");
  ASSERT_FALSE(up.ok());
  EXPECT_EQ(up.error().text(), "no adapter \"kestrune test adapter that does not exist\": " +
                                   SystemIpHelper()->ErrorText(kNotFound));
  EXPECT_TRUE(net.Down("").ok());  // nothing was configured
}

// Interface LUID 0 names no interface, so these calls can change nothing; they must fail with an
// error code (ERROR_PROC_NOT_FOUND where the system lacks the function), never crash.
TEST(SystemIpHelperTest, ConfigurationCallsFailCleanlyForNoInterface) {
  auto ip = SystemIpHelper();
  EXPECT_NE(ip->SetInterface(0, Family::IPv4, InterfaceSettings{}), kSuccess);
  EXPECT_NE(ip->CreateUnicastAddress(0, *Prefix::Parse("172.19.0.1/30")), kSuccess);
  EXPECT_NE(ip->CreateRoute(Route{0, 0, *Prefix::Parse("0.0.0.0/1"), *Prefix::Parse("0.0.0.0"), 0}),
            kSuccess);
  EXPECT_NE(ip->SetDns(0, Family::IPv4, {"1.1.1.1"}, {}), kSuccess);
  std::uint32_t metric = 0;
  EXPECT_NE(ip->InterfaceMetric(0, Family::IPv4, metric), kSuccess);
}

TEST(SystemIpHelperTest, ErrorTextsComeFromTheSystem) {
  auto ip = SystemIpHelper();
  EXPECT_FALSE(ip->ErrorText(kNotFound).empty());
  EXPECT_EQ(ip->ErrorText(kNotFound).back() == '\n', false);
}

}  // namespace
}  // namespace kestrune::service::winip
