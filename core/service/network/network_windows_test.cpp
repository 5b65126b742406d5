// WindowsNetwork on a fake IP Helper table.
#include "core/service/network/network_windows.h"

#include <gtest/gtest.h>

#include <map>

#include "core/service/testing/fakes.h"

namespace kestrune::service {
namespace {

using namespace winip;
using namespace std::chrono_literals;

// Dereferences the parse result unchecked, so it is only for literals known to parse; malformed
// text goes through Prefix::Parse directly.
Prefix P(const char* text) { return *Prefix::Parse(text); }

struct FakeInterface {
  std::string name;
  Luid luid;
  bool up = true;
  std::optional<std::uint32_t> metric = 0;  // no IP interface row when absent
  // Counted from the zero of the virtual clock, not from the call to Up; without a value the
  // interface is there from the start.
  std::optional<std::chrono::milliseconds> appearsAfter;
};

// A machine's IP Helper in memory, on a virtual clock.
class FakeIpHelper : public IpHelper {
 public:
  // Keyed by interface index, while routes, addresses, settings and DNS go by LUID. The fixture
  // gives the two different values, so mixing them up shows.
  std::map<std::uint32_t, FakeInterface> interfaces;
  std::vector<Route> routes;
  std::map<Luid, std::vector<Prefix>> addresses;
  std::map<std::pair<Luid, Family>, InterfaceSettings> settings;
  std::map<std::pair<Luid, Family>, std::vector<std::string>> dns;
  // Failures to inject, by operation name ("SetInterface4", "CreateRoute", ...).
  std::map<std::string, Code> fail;
  int notReadyRoutes = 0;  // this many CreateRoute calls answer ERROR_NOT_FOUND first
  // Operations in call order, failed ones included. InterfaceOperUp and InterfaceMetric leave no
  // entry.
  std::vector<std::string> calls;
  std::chrono::steady_clock::time_point now{};
  std::function<void(std::uint8_t)> routeChanged;
  std::function<void()> interfaceChanged;
  int cancelled = 0;

  // Records the operation before looking for an injected failure, so attempts that fail can be
  // counted too. Callers test the result with "if (Code c = ...)", which relies on kSuccess being
  // zero.
  Code failure(const std::string& op) {
    calls.push_back(op);
    auto it = fail.find(op);
    return it == fail.end() ? kSuccess : it->second;
  }
  static std::string F(Family f) { return f == Family::IPv4 ? "4" : "6"; }
  // An interface that has not appeared yet is treated like one that does not exist.
  const FakeInterface* byLuid(Luid luid) {
    for (auto& [index, i] : interfaces) {
      if (i.luid == luid && present(i)) return &i;
    }
    return nullptr;
  }
  // With appearsAfter = 2s this is false until Sleep has moved the clock to 2s, and true from then
  // on.
  bool present(const FakeInterface& i) {
    return !i.appearsAfter || now >= std::chrono::steady_clock::time_point{} + *i.appearsAfter;
  }

  Code ForwardTable(Family family, std::vector<Route>& out) override {
    if (Code c = failure("ForwardTable" + F(family))) return c;
    for (const Route& r : routes) {
      if (r.destination.family == family) out.push_back(r);
    }
    return kSuccess;
  }
  Code InterfaceOperUp(Luid luid, bool& up) override {
    const FakeInterface* i = byLuid(luid);
    // Deliberately a different code from InterfaceMetric's kNotFound: gone() accepts both as a
    // missing adapter.
    if (i == nullptr) return kFileNotFound;
    up = i->up;
    return kSuccess;
  }
  Code InterfaceMetric(Luid luid, Family, std::uint32_t& metric) override {
    const FakeInterface* i = byLuid(luid);
    if (i == nullptr || !i->metric) return kNotFound;
    metric = *i->metric;
    return kSuccess;
  }
  Code IndexOfName(const std::string& name, std::uint32_t& index) override {
    // Logged directly instead of through failure(), so the fail map has no effect here; a lookup
    // misses only when no present interface has the name. The entries let a test count the polls.
    calls.push_back("IndexOfName");
    for (auto& [n, i] : interfaces) {
      if (i.name == name && present(i)) {
        index = n;
        return kSuccess;
      }
    }
    return kNotFound;
  }
  Code NameOfIndex(std::uint32_t index, std::string& name) override {
    if (Code c = failure("NameOfIndex")) return c;
    auto it = interfaces.find(index);
    if (it == interfaces.end()) return kNotFound;
    name = it->second.name;
    return kSuccess;
  }
  Code IndexToLuid(std::uint32_t index, Luid& luid) override {
    if (Code c = failure("IndexToLuid")) return c;
    luid = interfaces.at(index).luid;
    return kSuccess;
  }
  Code SetInterface(Luid luid, Family family, const InterfaceSettings& s) override {
    if (Code c = failure("SetInterface" + F(family))) return c;
    settings[{luid, family}] = s;
    return kSuccess;
  }
  Code UnicastAddresses(Luid luid, Family family, std::vector<Prefix>& out) override {
    if (Code c = failure("UnicastAddresses" + F(family))) return c;
    for (const Prefix& p : addresses[luid]) {
      if (p.family == family) out.push_back(p);
    }
    return kSuccess;
  }
  Code DeleteUnicastAddress(Luid luid, const Prefix& address) override {
    if (Code c = failure("DeleteUnicastAddress")) return c;
    std::erase(addresses[luid], address);
    return kSuccess;
  }
  Code CreateUnicastAddress(Luid luid, const Prefix& address) override {
    if (Code c = failure("CreateUnicastAddress" + F(address.family))) return c;
    addresses[luid].push_back(address);
    return kSuccess;
  }
  Code CreateRoute(const Route& route) override {
    // The key holds the destination, so a test can fail one route and let its neighbours through.
    if (Code c = failure("CreateRoute " + route.destination.text())) return c;
    // One countdown shared by all destinations: with 19, the first 19 calls fail whichever route
    // they ask for. An injected failure returns earlier and does not use it up.
    if (notReadyRoutes > 0) {
      --notReadyRoutes;
      return kNotFound;
    }
    for (const Route& r : routes) {
      // Interface and destination alone make a duplicate, whatever the metric or next hop. The
      // same destination on another interface is a separate route.
      if (r.luid == route.luid && r.destination == route.destination) return kObjectAlreadyExists;
    }
    routes.push_back(route);
    return kSuccess;
  }
  Code DeleteRoute(const Route& route) override {
    if (Code c = failure("DeleteRoute" + F(route.destination.family))) return c;
    // Matches as CreateRoute does, by interface and destination; deleting a route that is not in
    // the table still succeeds.
    std::erase_if(routes, [&](const Route& r) {
      return r.luid == route.luid && r.destination == route.destination;
    });
    return kSuccess;
  }
  Code SetDns(Luid luid, Family family, const std::vector<std::string>& servers,
              const std::vector<std::string>& domains) override {
    if (Code c = failure("SetDns" + F(family))) return c;
    // Checked on each call, so a search domain passed by any test that gets this far fails it.
    EXPECT_TRUE(domains.empty());
    // An empty server list is stored as an empty entry and not erased, so a test can tell "reset"
    // from "never set".
    dns[{luid, family}] = servers;
    return kSuccess;
  }
  Code NotifyRoutes(std::function<void(std::uint8_t)> changed,
                    std::function<void()>& cancel) override {
    if (Code c = failure("NotifyRoutes")) return c;
    routeChanged = std::move(changed);
    // Captures this, so it may be called only while the fake lives. Counting the calls shows
    // registrations that were left behind or cancelled twice.
    cancel = [this] { ++cancelled, routeChanged = nullptr; };
    return kSuccess;
  }
  Code NotifyInterfaces(std::function<void()> changed, std::function<void()>& cancel) override {
    if (Code c = failure("NotifyInterfaces")) return c;
    interfaceChanged = std::move(changed);
    cancel = [this] { ++cancelled, interfaceChanged = nullptr; };
    return kSuccess;
  }
  std::string ErrorText(Code code) override {
    switch (code) {
      case kNotFound:
        return "Element not found.";
      case kFileNotFound:
        return "The system cannot find the file specified.";
      default:
        return "error " + std::to_string(code);
    }
  }
  std::chrono::steady_clock::time_point Now() override { return now; }
  // Moves the virtual clock instead of waiting: the tests take no real time and can compare
  // elapsed times exactly.
  void Sleep(std::chrono::milliseconds d) override { now += d; }
};

using testing::RecordingLog;

constexpr Luid kWifi = 0x1000, kEthernet = 0x2000, kTunnel = 0x3000;

// Wires a WindowsNetwork to the fake. net owns the helper and ip is a plain pointer into it, so ip
// is valid only as long as net is.
class WindowsNetworkTest : public ::testing::Test {
 protected:
  WindowsNetworkTest() {
    auto owned = std::make_unique<FakeIpHelper>();
    ip = owned.get();
    ip->interfaces[7] = {"Wi-Fi", kWifi, true, 0, std::nullopt};
    ip->interfaces[9] = {"Ethernet", kEthernet, true, 0, std::nullopt};
    ip->interfaces[21] = {"Kestrune", kTunnel, true, 0, std::nullopt};
    net = std::make_unique<WindowsNetwork>(&log, std::move(owned));
  }
  void addDefault(Luid luid, std::uint32_t index, std::uint32_t metric) {
    ip->routes.push_back({luid, index, P("0.0.0.0/0"), P("192.168.1.1"), metric});
  }
  // Keeps the table's order, so a test can compare the order in which routes were created.
  std::vector<Prefix> routesOf(Luid luid) {
    std::vector<Prefix> out;
    for (const Route& r : ip->routes) {
      if (r.luid == luid) out.push_back(r.destination);
    }
    return out;
  }

  FakeIpHelper* ip;
  RecordingLog log;
  // Declared after log so that it is destroyed first; it holds a pointer to log.
  std::unique_ptr<WindowsNetwork> net;
};

TEST(PrefixTest, ParsesAndPrints) {
  EXPECT_EQ(P("172.19.0.1/30").text(), "172.19.0.1/30");
  EXPECT_EQ(P("fdfe:dcba:9876::1/126").text(), "fdfe:dcba:9876::1/126");
  EXPECT_EQ(P("8000::/1").text(), "8000::/1");
  // An address without a length gets the full length of its family.
  EXPECT_EQ(P("1.1.1.1").length, 32);
  for (const char* bad : {"1.2.3.4/33", "::/129", "x/1", "1.2.3.4/", "1.2.3.4/-1"}) {
    EXPECT_FALSE(Prefix::Parse(bad)) << bad;
  }
}

TEST(GoneTest, OnlyMissingAdapterCodes) {
  EXPECT_TRUE(gone(kNotFound));
  EXPECT_TRUE(gone(kFileNotFound));
  EXPECT_FALSE(gone(kSuccess));
  EXPECT_FALSE(gone(5));
  EXPECT_FALSE(gone(kObjectAlreadyExists));
}

TEST_F(WindowsNetworkTest, DefaultInterfaceChoosesTheCheapestUpInterface) {
  // Having no default route is a normal answer, an empty name and not an error.
  EXPECT_EQ(net->DefaultInterface().value(), "");  // no default route at all

  ip->interfaces[7].metric = 35;  // Wi-Fi: 5 + 35 = 40
  ip->interfaces[9].metric = 25;  // Ethernet: 10 + 25 = 35
  addDefault(kWifi, 7, 5);
  addDefault(kEthernet, 9, 10);
  ip->routes.push_back({kEthernet, 9, P("10.0.0.0/8"), P("0.0.0.0"), 0});  // not a default route
  EXPECT_EQ(net->DefaultInterface().value(), "Ethernet");

  ip->interfaces[7].metric = 30;  // equal cost: the first in the table stays
  EXPECT_EQ(net->DefaultInterface().value(), "Wi-Fi");

  // Up is the call that tells net which adapter is the tunnel. The route added next costs 0 + 0 =
  // 0 and would otherwise beat Wi-Fi's 35.
  ASSERT_TRUE(net->Up("Kestrune").ok());
  addDefault(kTunnel, 21, 0);  // cheapest, but the adapter itself
  EXPECT_EQ(net->DefaultInterface().value(), "Wi-Fi");

  ip->interfaces[7].up = false;
  EXPECT_EQ(net->DefaultInterface().value(), "Ethernet");
  // Wi-Fi is still down, so skipping Ethernet too leaves no candidate; a missing row rules out the
  // interface without failing the search.
  ip->interfaces[9].metric.reset();  // no IPv4 interface row
  EXPECT_EQ(net->DefaultInterface().value(), "");

  ip->fail["ForwardTable4"] = 5;
  EXPECT_EQ(net->DefaultInterface().error().text(), "error 5");
  ip->fail.erase("ForwardTable4");
  // Wi-Fi has to be a candidate again, or the search would end with an empty name before asking
  // for NameOfIndex.
  ip->interfaces[7].up = true;
  ip->fail["NameOfIndex"] = kNotFound;
  EXPECT_EQ(net->DefaultInterface().error().text(), "Element not found.");
}

TEST_F(WindowsNetworkTest, UpAppliesEverySettingAndRunsAgain) {
  // Addresses already on the adapter; the exact comparison below requires Up to remove them.
  ip->addresses[kTunnel] = {P("169.254.3.3/16"), P("fe80::3/64")};
  ip->routes.push_back({kWifi, 7, P("0.0.0.0/1"), P("0.0.0.0"), 0});  // someone else's
  ASSERT_TRUE(net->Up("Kestrune").ok());
  // Now the tunnel's addresses and routes exist already, which must not make Up fail.
  auto again = net->Up("Kestrune");
  ASSERT_TRUE(again.ok()) << again.error().text();

  for (Family f : {Family::IPv4, Family::IPv6}) {
    const InterfaceSettings& s = ip->settings.at({kTunnel, f});
    EXPECT_FALSE(s.useAutomaticMetric);
    EXPECT_EQ(s.metric, 0u);
    EXPECT_EQ(s.mtu, 1500u);
    EXPECT_EQ(s.ipv6, f == Family::IPv6);
  }
  // CreateUnicastAddress in the fake does not reject duplicates, so exactly two entries after two
  // runs show that nothing piled up.
  EXPECT_EQ(ip->addresses[kTunnel],
            (std::vector<Prefix>{P("172.19.0.1/30"), P("fdfe:dcba:9876::1/126")}));
  // Two half-size routes cover a whole family and, being more specific than a /0 route, win over
  // an existing default route without changing it.
  EXPECT_EQ(routesOf(kTunnel),
            (std::vector<Prefix>{P("0.0.0.0/1"), P("128.0.0.0/1"), P("::/1"), P("8000::/1")}));
  for (const Route& r : ip->routes) {
    if (r.luid != kTunnel) continue;
    EXPECT_EQ(r.metric, 0u);
    // An unspecified next hop makes the route on-link: packets go straight to the tunnel, with no
    // gateway.
    EXPECT_EQ(r.nextHop, P(r.destination.family == Family::IPv4 ? "0.0.0.0" : "::"));
  }
  EXPECT_EQ(ip->dns.at({kTunnel, Family::IPv4}), std::vector<std::string>{"1.1.1.1"});
  EXPECT_EQ(ip->dns.count({kTunnel, Family::IPv6}), 0u);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(WindowsNetworkTest, UpWaitsFiveSecondsForTheAdapter) {
  ip->interfaces[21].appearsAfter = 2s;
  ASSERT_TRUE(net->Up("Kestrune").ok());
  // The wait ends at the first lookup that finds the adapter, not after the full five seconds.
  EXPECT_EQ(ip->now.time_since_epoch(), 2s);
  EXPECT_EQ(routesOf(kTunnel).size(), 4u);

  // appearsAfter and the expected 5s both count from zero, so the clock has to start over.
  ip->now = {};
  ip->calls.clear();
  ip->interfaces[21].appearsAfter = 1h;
  auto up = net->Up("Kestrune");
  ASSERT_FALSE(up.ok());
  EXPECT_EQ(up.error().text(), "no adapter \"Kestrune\": Element not found.");
  EXPECT_EQ(ip->now.time_since_epoch(), 5s);
  // One lookup every 100 ms from 0 to 5000 ms, both ends included: 5000 / 100 + 1 = 51.
  EXPECT_EQ(std::count(ip->calls.begin(), ip->calls.end(), "IndexOfName"), 51);

  ip->interfaces[21].appearsAfter.reset();
  ip->fail["IndexToLuid"] = 87;
  EXPECT_EQ(net->Up("Kestrune").error().text(), "error 87");  // returned unchanged
}

TEST_F(WindowsNetworkTest, RoutesRetryWhileTheAdapterIsNotReady) {
  ip->notReadyRoutes = 19;  // the 20th attempt succeeds
  ASSERT_TRUE(net->Up("Kestrune").ok());
  // One pause of 150 ms after each failed attempt: 19 * 150 = 2850 ms, and none after the success.
  EXPECT_EQ(ip->now.time_since_epoch(), 19 * 150ms);
  EXPECT_EQ(routesOf(kTunnel).size(), 4u);

  ip->routes.clear();
  ip->now = {};
  ip->calls.clear();
  ip->notReadyRoutes = 20;
  auto up = net->Up("Kestrune");
  ASSERT_FALSE(up.ok());
  EXPECT_EQ(up.error().text(), "IPv4 routes: 0.0.0.0/1: Element not found.");
  EXPECT_EQ(std::count(ip->calls.begin(), ip->calls.end(), "CreateRoute 0.0.0.0/1"), 20);
  EXPECT_EQ(std::count(ip->calls.begin(), ip->calls.end(), "CreateRoute 128.0.0.0/1"), 0);

  ip->notReadyRoutes = 0;
  ip->calls.clear();
  // Only the not-found answer is worth a retry; any other code ends Up at the first attempt.
  ip->fail["CreateRoute 128.0.0.0/1"] = 87;
  EXPECT_EQ(net->Up("Kestrune").error().text(), "IPv4 routes: 128.0.0.0/1: error 87");
  EXPECT_EQ(std::count(ip->calls.begin(), ip->calls.end(), "CreateRoute 128.0.0.0/1"), 1);
}

TEST_F(WindowsNetworkTest, EachIPv4StepFailsUpWithItsOwnTextAndDownUndoesIt) {
  struct Case {
    const char* op;
    const char* text;
  } cases[] = {
      {"SetInterface4", "IPv4 settings: error 5"},
      {"UnicastAddresses4", "IPv4 address: error 5"},
      {"CreateUnicastAddress4", "IPv4 address: error 5"},
      {"SetDns4", "DNS server: error 5"},
  };
  for (const Case& c : cases) {
    ip->fail = {{c.op, 5}};
    auto up = net->Up("Kestrune");
    ASSERT_FALSE(up.ok()) << c.op;
    EXPECT_EQ(up.error().text(), c.text);
    ip->fail.clear();
    ip->calls.clear();
    ASSERT_TRUE(net->Down("Kestrune").ok());
    // The adapter was remembered before the first change, so Down took it back.
    std::erase(ip->calls, "DeleteRoute4");
    // No DeleteRoute6 is expected because the failed IPv4 step ended Up before any IPv6 route
    // existed. The IPv6 half of Down runs all the same.
    EXPECT_EQ(ip->calls,
              (std::vector<std::string>{"ForwardTable4", "SetDns4", "ForwardTable6", "SetDns6"}))
        << c.op;
    EXPECT_TRUE(routesOf(kTunnel).empty()) << c.op;
  }
}

TEST_F(WindowsNetworkTest, AnIPv6FailureIsLoggedOnceAndUpSucceeds) {
  for (const char* op :
       {"SetInterface6", "UnicastAddresses6", "CreateUnicastAddress6", "CreateRoute 8000::/1"}) {
    log.clear();
    ip->routes.clear();
    ip->fail = {{op, 1168}};
    ASSERT_TRUE(net->Up("Kestrune").ok()) << op;
    // A route failure names its destination; the other steps give the system's text alone.
    std::string text = std::string(op).starts_with("CreateRoute") ? "8000::/1: Element not found."
                                                                  : "Element not found.";
    // Compares the whole log, so a second line from a later IPv6 step would fail here.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"info: no IPv6 on the tunnel: " + text});
    EXPECT_EQ(ip->dns.at({kTunnel, Family::IPv4}), std::vector<std::string>{"1.1.1.1"});
  }
  // The copy takes the last injected failure along, so this Up reaches the logging step with a
  // null log and must still succeed.
  WindowsNetwork quiet(nullptr, std::make_unique<FakeIpHelper>(*ip));
  EXPECT_TRUE(quiet.Up("Kestrune").ok());
}

TEST_F(WindowsNetworkTest, DownTakesRoutesAndDnsBackOnce) {
  ip->calls.clear();
  ASSERT_TRUE(net->Down("Kestrune").ok());
  EXPECT_TRUE(ip->calls.empty()) << "Down without Up touched the system";

  addDefault(kWifi, 7, 0);
  ASSERT_TRUE(net->Up("Kestrune").ok());
  // Not one of the routes Up creates: Down clears whatever the table lists for the tunnel, while
  // Wi-Fi's default route stays.
  ip->routes.push_back({kTunnel, 21, P("10.5.0.0/16"), P("0.0.0.0"), 3});
  // The name is not what selects the adapter; Down works on the one remembered from Up.
  ASSERT_TRUE(net->Down("ignored").ok());
  EXPECT_TRUE(routesOf(kTunnel).empty());
  EXPECT_EQ(routesOf(kWifi).size(), 1u);
  EXPECT_TRUE(ip->dns.at({kTunnel, Family::IPv4}).empty());
  // Up sets no IPv6 servers, yet Down resets both families; at() would throw if that call were
  // missing.
  EXPECT_TRUE(ip->dns.at({kTunnel, Family::IPv6}).empty());
  EXPECT_EQ(ip->addresses[kTunnel].size(), 2u);  // addresses go with the adapter

  ip->calls.clear();
  ASSERT_TRUE(net->Down("Kestrune").ok());
  // A successful Down forgets the adapter, so repeating it makes no system call.
  EXPECT_TRUE(ip->calls.empty());
}

TEST_F(WindowsNetworkTest, DownIgnoresAVanishedAdapterAndJoinsOtherErrors) {
  ASSERT_TRUE(net->Up("Kestrune").ok());
  ip->fail = {{"DeleteRoute4", kNotFound}, {"SetDns4", kFileNotFound}, {"SetDns6", kNotFound}};
  EXPECT_TRUE(net->Down("Kestrune").ok());

  ip->fail.clear();
  // The injected DeleteRoute4 failure left the IPv4 routes in the table, so this Up starts with
  // them present.
  ASSERT_TRUE(net->Up("Kestrune").ok());
  ip->calls.clear();
  ip->fail = {{"ForwardTable4", 5}, {"SetDns4", kNotFound}, {"DeleteRoute6", 31}, {"SetDns6", 87}};
  auto down = net->Down("Kestrune");
  ASSERT_FALSE(down.ok());
  // Errors are joined in step order, one per line, and SetDns4's not-found is left out. Two IPv6
  // routes exist but error 31 appears once, not once per route.
  EXPECT_EQ(down.error().text(), "error 5\nerror 31\nerror 87");
  EXPECT_EQ(std::count(ip->calls.begin(), ip->calls.end(), "SetDns6"), 1);  // every step ran
}

TEST_F(WindowsNetworkTest, WatchCallsBackForDefaultRoutesAndEveryInterfaceChange) {
  int calls = 0;
  auto stop = net->Watch([&] { ++calls; });
  ASSERT_TRUE(stop.ok());
  // The argument is the prefix length of the changed route. Only 0, a default route, counts; 1 is
  // the length of the tunnel's own routes, so Up does not set off the callback.
  ip->routeChanged(32);
  ip->routeChanged(1);
  EXPECT_EQ(calls, 0);
  ip->routeChanged(0);
  EXPECT_EQ(calls, 1);
  ip->interfaceChanged();
  EXPECT_EQ(calls, 2);
  (*stop)();
  (*stop)();
  // Two registrations, each cancelled once; a second stop that cancelled again would give 4.
  EXPECT_EQ(ip->cancelled, 2);

  ip->cancelled = 0;
  // The route registration has already succeeded when this one fails, so Watch has to cancel it
  // before returning the error.
  ip->fail["NotifyInterfaces"] = 8;
  auto failed = net->Watch([] {});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "error 8");
  EXPECT_EQ(ip->cancelled, 1) << "the route registration was left behind";
}

}  // namespace
}  // namespace kestrune::service
