#include "core/testing/netns.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace kestrune::testing {
namespace {

bool netnsExists(const std::string& name) {
  struct stat st;
  return stat(("/run/netns/" + name).c_str(), &st) == 0;
}

class NetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = NetnsUnavailable()) GTEST_SKIP() << *why;
  }
};

TEST_F(NetnsTest, DevicesStayInsideAndGoWithTheNamespace) {
  std::string name;
  {
    auto ns = Netns::Create("knt");
    ASSERT_TRUE(ns.ok()) << ns.error().text();
    name = (*ns)->Name();
    EXPECT_EQ(name.rfind("knt-" + std::to_string(getpid()) + "-", 0), 0u) << name;
    ASSERT_TRUE((*ns)->Sh("ip link add kntdummy0 type veth peer name kntdummy1").ok());
    EXPECT_NE((*ns)->Run([] { return if_nametoindex("kntdummy0"); }), 0u);
    auto other = Netns::Create("knt");
    ASSERT_TRUE(other.ok()) << other.error().text();
    EXPECT_EQ((*other)->Run([] { return if_nametoindex("kntdummy0"); }), 0u)
        << "the device is visible outside its namespace";
    auto tun = (*ns)->Run([] { return OpenTun("knttun0"); });
    ASSERT_TRUE(tun.ok()) << tun.error().text();
    EXPECT_NE((*ns)->Run([] { return if_nametoindex("knttun0"); }), 0u);
    close(*tun);
    EXPECT_EQ((*ns)->Run([] { return if_nametoindex("knttun0"); }), 0u);
    EXPECT_TRUE(netnsExists(name));
  }
  EXPECT_FALSE(netnsExists(name));
}

TEST_F(NetnsTest, VethJoinsTwoNamespaces) {
  auto a = Netns::Create("knt");
  auto b = Netns::Create("knt");
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_TRUE(AddVeth(**a, "va", **b, "vb").ok());
  ASSERT_TRUE((*a)->Sh("ip addr add 10.77.0.1/30 dev va && ip link set va up").ok());
  ASSERT_TRUE((*b)->Sh("ip addr add 10.77.0.2/30 dev vb && ip link set vb up").ok());
  auto neighbour = (*a)->Exec({"ip", "route", "get", "10.77.0.2"});
  ASSERT_TRUE(neighbour.ok()) << neighbour.error().text();
  EXPECT_NE(neighbour->find("dev va"), std::string::npos) << *neighbour;
  auto failed = (*a)->Exec({"ip", "link", "show", "vb"});
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().text().find("exit status"), std::string::npos) << failed.error().text();
}

TEST_F(NetnsTest, EnterMovesTheThreadInAndBack) {
  auto ns = Netns::Create("knt");
  ASSERT_TRUE(ns.ok()) << ns.error().text();
  ASSERT_TRUE((*ns)->Sh("ip link add kntdummy0 type veth peer name kntdummy1").ok());
  ASSERT_EQ(if_nametoindex("kntdummy0"), 0u);
  std::thread started_inside;
  {
    EnterNetns enter(**ns);
    ASSERT_TRUE(enter.Ok());
    EXPECT_NE(if_nametoindex("kntdummy0"), 0u);
    started_inside = std::thread([] { EXPECT_NE(if_nametoindex("kntdummy0"), 0u); });
  }
  started_inside.join();
  EXPECT_EQ(if_nametoindex("kntdummy0"), 0u) << "the thread stayed in the test's namespace";
}

TEST_F(NetnsTest, MultiQueueTunTakesQueuesAndReportsItsCarrier) {
  auto ns = Netns::Create("knt");
  ASSERT_TRUE(ns.ok()) << ns.error().text();
  auto first = (*ns)->Run([] { return OpenTun("knttun0", true); });
  ASSERT_TRUE(first.ok()) << first.error().text();
  auto second = (*ns)->Run([] { return OpenTun("knttun0", true); });
  ASSERT_TRUE(second.ok()) << second.error().text();
  auto noCarrier =
      (*ns)->Run([] { return WaitForCarrier("knttun0", std::chrono::milliseconds(50)); });
  EXPECT_FALSE(noCarrier.ok()) << "a device that is down has no carrier";
  ASSERT_TRUE((*ns)->Sh("ip link set knttun0 up").ok());
  auto carrier = (*ns)->Run([] { return WaitForCarrier("knttun0"); });
  EXPECT_TRUE(carrier.ok()) << carrier.error().text();
  close(*first);
  close(*second);
}

TEST_F(NetnsTest, SweepRemovesOnlyNamespacesOfDeadProcesses) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  std::string dead = "knts-" + std::to_string(child) + "-0";
  std::string alive = "knts-" + std::to_string(getpid()) + "-99";
  for (const auto& n : {dead, alive}) ASSERT_EQ(std::system(("ip netns add " + n).c_str()), 0);
  SweepLeftovers("knts");
  EXPECT_FALSE(netnsExists(dead));
  EXPECT_TRUE(netnsExists(alive));
  EXPECT_EQ(std::system(("ip netns delete " + alive).c_str()), 0);
}

}  // namespace
}  // namespace kestrune::testing
