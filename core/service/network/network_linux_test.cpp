// LinuxNetwork in network namespaces of its own: addresses, routes, uplink changes, DNS.
#include "core/service/network/network_linux.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/service/network/network_resolved.h"
#include "core/service/testing/fakes.h"
#include "core/testing/netns.h"

namespace kestrune::service {
namespace {

using kestrune::testing::Netns;
using namespace std::chrono_literals;

using service::testing::RecordingLog;

class RecordingDns : public DnsSetter {
 public:
  std::optional<std::string> Unavailable() override { return unavailable; }
  Result<void> Set(int ifindex, const std::string& server) override {
    calls.push_back("set " + std::to_string(ifindex) + " " + server);
    if (failSet) return kestrune::Error("resolver said no");
    return {};
  }
  Result<void> Revert(int ifindex) override {
    calls.push_back("revert " + std::to_string(ifindex));
    if (failRevert) return kestrune::Error("resolver did not revert");
    return {};
  }
  std::optional<std::string> unavailable;
  bool failSet = false;
  bool failRevert = false;
  std::vector<std::string> calls;
};

// Each test gets a namespace of its own; the network under test runs on threads inside it.
class LinuxNetworkTest : public ::testing::Test {
 protected:
  // Skips rather than fails where the machine does not allow network namespaces or has no usable
  // TUN device.
  void SetUp() override {
    if (auto why = kestrune::testing::NetnsUnavailable()) GTEST_SKIP() << *why;
    if (access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/net/tun here";
    auto ns = Netns::Create("knw");
    ASSERT_TRUE(ns.ok()) << ns.error().text();
    ns_ = std::move(*ns);
  }
  void TearDown() override {
    for (int fd : tuns_) close(fd);
  }

  // The assertion leaves only this helper: a failed script marks the test as failed, but the test
  // body goes on.
  void Sh(const std::string& script) {
    auto r = ns_->Sh(script);
    ASSERT_TRUE(r.ok()) << r.error().text();
  }
  std::string out(const std::string& script) {
    auto r = ns_->Sh(script);
    EXPECT_TRUE(r.ok()) << r.error().text();
    return r.ok() ? *r : "";
  }
  // A TUN device that lives until the test ends or CloseTun.
  int OpenTun(const std::string& name) {
    auto fd = ns_->Run([&] { return kestrune::testing::OpenTun(name); });
    EXPECT_TRUE(fd.ok()) << fd.error().text();
    if (!fd.ok()) return -1;
    tuns_.push_back(*fd);
    return *fd;
  }
  void closeTun(int fd) {
    close(fd);
    // Forgotten here, so that TearDown does not close the same number again, which could by then
    // belong to another file.
    std::erase(tuns_, fd);
  }
  // Looked up inside the namespace, since interface indexes belong to one. Gives 0 when there is
  // no such interface.
  int indexOf(const std::string& name) {
    return static_cast<int>(ns_->Run([&] { return if_nametoindex(name.c_str()); }));
  }
  // Two uplinks, each a veth pair in the namespace with its far end up too. The kernel brings
  // carrier and IPv6 up on its own time after "ip link set up"; this returns once the links have
  // settled, so no late link change lands in a test's later steps. IPv6 duplicate address
  // detection and router solicitations are off in the namespace for the same reason.
  void addUplinks() {
    // The loop waits for all 4 ends of the two pairs to report state UP, looking up to 100 times
    // at 0.05 s intervals, so about 5 s.
    Sh("sysctl -qw net.ipv6.conf.default.accept_dad=0 "
       "net.ipv6.conf.default.router_solicitations=0 && "
       "ip link add up1 type veth peer name up1p && ip link add up2 type veth peer name up2p && "
       "for l in up1 up1p up2 up2p; do ip link set $l up; done && "
       "ip addr add 10.61.0.1/24 dev up1 && ip addr add 10.62.0.1/24 dev up2 && "
       "for i in $(seq 100); do "
       "  [ \"$(ip -o link show up | grep -c 'state UP')\" = 4 ] && exit 0; sleep 0.05; "
       "done; echo 'uplinks did not come up'; exit 1");
  }
  Result<std::string> defaultOf(LinuxNetwork& net) {
    return ns_->Run([&] { return net.DefaultInterface(); });
  }
  // The default interface once it is `want`, or what it still is after a few seconds: a lost
  // carrier reaches the link's state a moment after the command that caused it returns.
  std::string defaultBecomes(LinuxNetwork& net, const std::string& want) {
    std::string got;
    // At most 100 tries with 50 ms between them, about 5 s in all.
    for (int i = 0; i < 100; ++i) {
      auto r = defaultOf(net);
      EXPECT_TRUE(r.ok()) << r.error().text();
      got = r.ok() ? *r : "(" + r.error().text() + ")";
      if (got == want) break;
      std::this_thread::sleep_for(50ms);
    }
    return got;
  }
  Result<void> Up(LinuxNetwork& net, const std::string& adapter) {
    return ns_->Run([&] { return net.Up(adapter); });
  }
  Result<void> Down(LinuxNetwork& net) {
    // The name makes no difference: LinuxNetwork takes down whatever its last Up configured.
    return ns_->Run([&] { return net.Down("kt0"); });
  }

  std::unique_ptr<Netns> ns_;
  std::vector<int> tuns_;
  RecordingLog log_;
  RecordingDns dns_;
};

// Rules out the candidates one after another: first the metric decides, then the adapter is passed
// over although it is cheapest, then the uplinks fail in turn until the answer is empty.
TEST_F(LinuxNetworkTest, DefaultInterfaceIsTheCheapestUpUplinkButNeverTheAdapter) {
  addUplinks();
  LinuxNetwork net(&log_, &dns_);
  {
    auto none = defaultOf(net);
    ASSERT_TRUE(none.ok()) << none.error().text();
    EXPECT_EQ(*none, "");
  }
  Sh("ip route add default via 10.61.0.2 dev up1 metric 200 && "
     "ip route add default via 10.62.0.2 dev up2 metric 100");
  EXPECT_EQ(defaultOf(net).value(), "up2");

  OpenTun("kt0");
  ASSERT_TRUE(Up(net, "kt0").ok());
  // Metric 1 would beat both uplinks, so only the check against the adapter's index keeps kt0 from
  // being chosen.
  Sh("ip route add default dev kt0 metric 1");
  EXPECT_EQ(defaultOf(net).value(), "up2");

  // up2 itself stays switched on and loses only its carrier, so this exercises the IFF_RUNNING
  // half of the flag test.
  Sh("ip link set up2p down");  // no carrier on up2
  EXPECT_EQ(defaultBecomes(net, "up1"), "up1");
  // With no uplink left the result is an empty name, not an error.
  Sh("ip link set up1 down");
  EXPECT_EQ(defaultBecomes(net, ""), "");
}

// The second Up meets its own address and routes, which must count as success and not as
// conflicts.
TEST_F(LinuxNetworkTest, UpConfiguresTheAdapterAgainAndDownTakesRoutesAndDnsBack) {
  OpenTun("kt0");
  int index = indexOf("kt0");
  Sh("ip link set kt0 up && ip addr add 10.9.9.9/24 dev kt0");  // a stale address to replace
  LinuxNetwork net(&log_, &dns_);
  auto up = Up(net, "kt0");
  ASSERT_TRUE(up.ok()) << up.error().text();
  auto again = Up(net, "kt0");
  ASSERT_TRUE(again.ok()) << again.error().text();

  std::string addr4 = out("ip -4 -o addr show dev kt0");
  EXPECT_NE(addr4.find("inet 172.19.0.1/30"), std::string::npos) << addr4;
  EXPECT_EQ(addr4.find("10.9.9.9"), std::string::npos) << addr4;
  EXPECT_NE(out("ip -6 -o addr show dev kt0").find("fdfe:dcba:9876::1/126"), std::string::npos);
  std::string link = out("ip -o link show dev kt0");
  EXPECT_NE(link.find("mtu 1500"), std::string::npos) << link;
  EXPECT_NE(link.find(",UP"), std::string::npos) << link;
  std::string routes4 = out("ip -4 route show dev kt0");
  // Static protocol and link scope are what CreateRoute asks for on IPv4; together the two halves
  // cover the whole address space.
  EXPECT_NE(routes4.find("0.0.0.0/1 proto static scope link"), std::string::npos) << routes4;
  EXPECT_NE(routes4.find("128.0.0.0/1 proto static scope link"), std::string::npos) << routes4;
  std::string routes6 = out("ip -6 route show dev kt0");
  EXPECT_NE(routes6.find("::/1 proto static"), std::string::npos) << routes6;
  EXPECT_NE(routes6.find("8000::/1 proto static"), std::string::npos) << routes6;
  EXPECT_EQ(
      out("cat /proc/sys/net/ipv6/conf/kt0/accept_ra /proc/sys/net/ipv6/conf/kt0/dad_transmits"),
      "0\n0\n");
  std::string set = "set " + std::to_string(index) + " 1.1.1.1";
  // Each Up tells the resolver once, with the same interface and server.
  EXPECT_EQ(dns_.calls, (std::vector<std::string>{set, set}));
  EXPECT_EQ(log_.count("info: no IPv6"), 0);

  ASSERT_TRUE(Down(net).ok());
  // Filtered by protocol because the kernel's own route for the address stays, as does the address
  // checked next.
  EXPECT_EQ(out("ip route show dev kt0 proto static; ip -6 route show dev kt0 proto static"), "");
  EXPECT_NE(out("ip -4 -o addr show dev kt0").find("172.19.0.1/30"), std::string::npos);
  EXPECT_EQ(dns_.calls.back(), "revert " + std::to_string(index));

  size_t calls = dns_.calls.size();
  // The first Down cleared the remembered index, so this one returns before it reaches the
  // resolver.
  ASSERT_TRUE(Down(net).ok());  // nothing left to take down
  EXPECT_EQ(dns_.calls.size(), calls);
}

// Covers the three ways the remembered index can be out of step: never set, pointing to a device
// that has vanished, and replaced by a new device of the same name.
TEST_F(LinuxNetworkTest, DownWithoutUpOrAfterTheAdapterVanishedSucceeds) {
  LinuxNetwork net(&log_, &dns_);
  ASSERT_TRUE(Down(net).ok());
  EXPECT_TRUE(dns_.calls.empty());

  int fd = OpenTun("kt0");
  ASSERT_TRUE(Up(net, "kt0").ok());
  // Closing its descriptor destroys the TUN device while the network still remembers the index.
  closeTun(fd);
  ASSERT_EQ(indexOf("kt0"), 0);
  auto down = Down(net);
  EXPECT_TRUE(down.ok()) << down.error().text();

  // The engine made the device anew: Up configures the new one.
  fd = OpenTun("kt0");
  ASSERT_TRUE(Up(net, "kt0").ok());
  // This time the device is replaced without a Down between, so Up has to look the name up again
  // instead of relying on the old index.
  closeTun(fd);
  OpenTun("kt0");
  ASSERT_TRUE(Up(net, "kt0").ok());
  EXPECT_NE(out("ip -4 route show dev kt0").find("128.0.0.0/1"), std::string::npos);
  ASSERT_TRUE(Down(net).ok());
  EXPECT_EQ(out("ip route show dev kt0 proto static"), "");
}

TEST_F(LinuxNetworkTest, WaitsForALateAdapterAndGivesUpAfterFiveSeconds) {
  LinuxNetwork net(&log_, &dns_);
  // The device appears after 2 s, well inside the 5 s that Up waits.
  std::thread late = ns_->Spawn([&] {
    std::this_thread::sleep_for(2s);
    auto fd = kestrune::testing::OpenTun("kt0");
    if (fd.ok()) tuns_.push_back(*fd);
  });
  auto start = std::chrono::steady_clock::now();
  auto up = Up(net, "kt0");
  auto waited = std::chrono::steady_clock::now() - start;
  // Joined before tuns_ is used again, since the late thread adds its descriptor to it.
  late.join();
  ASSERT_TRUE(up.ok()) << up.error().text();
  EXPECT_GE(waited, 2s);
  EXPECT_NE(out("ip -4 route show dev kt0").find("0.0.0.0/1"), std::string::npos);

  start = std::chrono::steady_clock::now();
  auto missing = Up(net, "kt-missing");
  waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(missing.ok());
  // Up puts the quoted name before the text of ENODEV, the error of its last lookup.
  EXPECT_EQ(missing.error().text(), "no adapter \"kt-missing\": No such device");
  EXPECT_GE(waited, 5s);
}

// Whichever step of upIPv6 fails first ends it, so exactly one line is logged and the IPv4 routes
// stay.
TEST_F(LinuxNetworkTest, WithoutIPv6UpSucceedsAndSaysSoOnce) {
  Sh("sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1");
  OpenTun("kt0");
  LinuxNetwork net(&log_, &dns_);
  auto up = Up(net, "kt0");
  ASSERT_TRUE(up.ok()) << up.error().text();
  EXPECT_EQ(log_.count("info: no IPv6 on the tunnel: "), 1)
      << ::testing::PrintToString(log_.lines());
  EXPECT_NE(out("ip -4 route show dev kt0").find("128.0.0.0/1"), std::string::npos);
}

// Three resolver behaviours, each with a fresh LinuxNetwork on the same device: unavailable,
// refusing the server, and failing to revert.
TEST_F(LinuxNetworkTest, DnsOutcomes) {
  OpenTun("kt0");
  {
    LinuxNetwork net(&log_, &dns_);
    dns_.unavailable = "not in the initial network namespace";
    ASSERT_TRUE(Up(net, "kt0").ok());
    EXPECT_TRUE(dns_.calls.empty());
    EXPECT_EQ(
        log_.count("info: no DNS server on the adapter: not in the initial network namespace"), 1);
    // Down asks for availability as well, so a resolver that was never told anything gets no
    // revert.
    ASSERT_TRUE(Down(net).ok());
    EXPECT_TRUE(dns_.calls.empty());
  }
  {
    LinuxNetwork net(&log_, &dns_);
    dns_.unavailable.reset();
    dns_.failSet = true;
    auto up = Up(net, "kt0");
    ASSERT_FALSE(up.ok());
    EXPECT_EQ(up.error().text(), "DNS server: resolver said no");
    // Up failed at the DNS step, after the IPv4 routes were in place. Down finds them because the
    // index was remembered before the first change.
    ASSERT_TRUE(Down(net).ok());  // the partly applied Up is taken back
    EXPECT_EQ(out("ip route show dev kt0 proto static"), "");
  }
  {
    LinuxNetwork net(&log_, &dns_);
    dns_.failSet = false;
    // The revert sits between the IPv4 and IPv6 route removal, so its failure shows whether Down
    // carries on.
    dns_.failRevert = true;
    ASSERT_TRUE(Up(net, "kt0").ok());
    auto down = Down(net);
    ASSERT_FALSE(down.ok());
    EXPECT_EQ(down.error().text(), "resolver did not revert");
    // Every step ran: the IPv6 routes after the failed revert are gone too.
    EXPECT_EQ(out("ip -6 route show dev kt0 proto static"), "");
  }
}

TEST_F(LinuxNetworkTest, ResolvedIsNeverToldFromATestNamespace) {
  ResolvedDnsSetter resolved;
  // Asked from a thread inside the namespace, because the answer depends on the calling thread.
  auto why = ns_->Run([&] { return resolved.Unavailable(); });
  ASSERT_TRUE(why.has_value());
  EXPECT_EQ(*why, "not in the initial network namespace");
}

TEST_F(LinuxNetworkTest, WatchCallsBackForDefaultRoutesAndLinksOnly) {
  addUplinks();
  Sh("ip route add default via 10.61.0.2 dev up1");
  LinuxNetwork net(&log_, &dns_);
  std::mutex mu;
  std::condition_variable cv;
  int calls = 0;
  // Watch is called inside the namespace because a netlink socket belongs to the namespace it is
  // opened in. The callback runs on the watcher's thread, hence the mutex around calls.
  auto stop = ns_->Run([&] {
    return net.Watch([&] {
      std::lock_guard lock(mu);
      ++calls;
      cv.notify_all();
    });
  });
  ASSERT_TRUE(stop.ok()) << stop.error().text();
  // Returns the count as soon as it reaches atLeast, or whatever it is when the limit runs out. A
  // result equal to seen after waiting for seen + 1 means that no callback came.
  auto waitFor = [&](int atLeast, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, limit, [&] { return calls >= atLeast; });
    return calls;
  };

  // Whatever the kernel still announces about the new links is let pass first.
  int seen = 0;
  // Ends at the first 300 ms without a callback, and after 50 rounds at the latest.
  for (int quiet = 0; quiet < 50; ++quiet) {
    int now = waitFor(seen + 1, 300ms);
    if (now == seen) break;
    seen = now;
  }
  // Destination lengths of 32 and 128 are not default routes, so the watcher must stay silent.
  Sh("ip route add 10.70.0.7/32 via 10.61.0.2 dev up1 && ip -6 route add 2001:db8::7/128 dev up1");
  EXPECT_EQ(waitFor(seen + 1, 500ms), seen) << "a host route called back";

  Sh("ip route replace default via 10.62.0.2 dev up2");
  EXPECT_GT(waitFor(seen + 1, 5s), seen);
  // The count is not expected to reach 1000, so this waits out the 200 ms and takes in late
  // callbacks of the last step before the next one starts.
  seen = waitFor(1000, 200ms);
  Sh("ip -6 route add default dev up1");
  EXPECT_GT(waitFor(seen + 1, 5s), seen) << "an IPv6 default route did not call back";
  seen = waitFor(1000, 200ms);
  Sh("ip link set up2p mtu 1400");
  EXPECT_GT(waitFor(seen + 1, 5s), seen) << "a link change did not call back";

  (*stop)();
  // Stopping joined the watcher's thread, so this count is final and the deleted default route
  // must not raise it.
  seen = waitFor(1000, 200ms);
  Sh("ip route del default");
  EXPECT_EQ(waitFor(seen + 1, 300ms), seen) << "called back after stop";
}

}  // namespace
}  // namespace kestrune::service
