// End to end: the app's side played by the bridge, the service in a "client" namespace with a
// real tunnel, and a web server in an "internet" namespace on a test address behind a veth.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/cmd/kestrune-vpn/systemd.h"
#include "core/cmd/testing/child_process.h"
#include "core/testing/netns.h"
#include "core/testing/web_server.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using cmd::testing::ChildProcess;
using json = nlohmann::json;
namespace fs = std::filesystem;

// Given to the shell commands below so that ip, python3 and setpriv are found by name.
const char* kPath = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
// Compared as part of the whole error object, so the service's refusal has to match it word for
// word.
const char* kBlocking =
    "Another Windows user's VPN connection is on. Only they or an administrator can change it.";

// An engine configuration shaped like the app's, its "proxy" a freedom outbound.
std::string appConfig() {
  json ranges = {
      "0.0.0.0/8",     "10.0.0.0/8",     "100.64.0.0/10", "127.0.0.0/8",        "169.254.0.0/16",
      "172.16.0.0/12", "192.168.0.0/16", "224.0.0.0/4",   "255.255.255.255/32", "::1/128",
      "fc00::/7",      "fe80::/10",      "ff00::/8"};
  // The extra pair of braces around the single inbound makes it an array of one object; without it
  // the library would build a plain object. Rules are tried in order, so DNS over UDP goes to
  // "dns-out" even when the resolver has a private address that the second rule would send to
  // "direct".
  json config = {
      {"log", {{"loglevel", "warning"}, {"access", "none"}}},
      {"dns", {{"servers", {"1.1.1.1", "8.8.8.8"}}, {"queryStrategy", "UseIPv4"}}},
      {"inbounds",
       {{{"tag", "tun"},
         {"port", 0},
         {"protocol", "tun"},
         {"settings", {{"name", "xray0"}, {"MTU", 1500}}},
         {"sniffing",
          {{"enabled", true}, {"destOverride", {"http", "tls", "quic"}}, {"routeOnly", true}}}}}},
      {"outbounds",
       {{{"protocol", "freedom"}, {"settings", json::object()}, {"tag", "proxy"}},
        {{"tag", "direct"}, {"protocol", "freedom"}},
        {{"tag", "block"}, {"protocol", "blackhole"}},
        {{"tag", "dns-out"}, {"protocol", "dns"}}}},
      {"routing",
       {{"domainStrategy", "IPIfNonMatch"},
        {"rules",
         {{{"type", "field"},
           {"inboundTag", {"tun"}},
           {"network", "udp"},
           {"port", 53},
           {"outboundTag", "dns-out"}},
          {{"type", "field"}, {"ip", ranges}, {"outboundTag", "direct"}}}}}},
  };
  // Sent as text: in the "start" request the configuration is a JSON string, not a nested object.
  return config.dump();
}

// A bridge process with a line-by-line view of what the service sends.
class App {
 public:
  // KESTRUNE_BRIDGE must name the bridge program. The one number serves as both user and group id;
  // the tests leave it at -1 for the app that acts as root.
  App(const std::string& address, int uid = -1)
      : bridge_({std::getenv("KESTRUNE_BRIDGE")}, {"KESTRUNE_VPN_ADDRESS=" + address}, uid, uid) {}

  // Gives a null value when no line comes, which lets event() and answer() return instead of
  // reading on. A line that isn't JSON throws and fails the test.
  json next(std::chrono::milliseconds timeout = 30s) {
    std::optional<std::string> line = bridge_.line(timeout);
    if (!line) return nullptr;
    return json::parse(*line);
  }
  // The next status event, skipping responses (kept for answer()).
  json event() {
    for (;;) {
      json j = next();
      if (j.is_null() || j.contains("event")) return j;
      // A response can arrive before the events a test is waiting for. Storing it by id lets
      // connect() send "start", read two events and only then ask for the answer.
      answers_[j["id"].get<int>()] = j;
    }
  }
  // Reads until the response with this id is there, storing responses to other requests on the
  // way. Events met meanwhile are dropped, so a test that checks events must read them with
  // event() first.
  json answer(int id) {
    while (!answers_.count(id)) {
      json j = next();
      if (j.is_null()) return j;
      if (j.contains("id")) answers_[j["id"].get<int>()] = j;
    }
    return answers_[id];
  }
  // Suits requests whose events don't matter to this app, since answer() discards the ones that
  // come before the response.
  json call(const std::string& method, json params = nullptr) {
    int id = send(method, std::move(params));
    return answer(id);
  }
  // Returns the id to pass to answer(). Ids start at 1 and grow per App, so two apps may use the
  // same id, each on its own bridge. Null params are left out of the request altogether, and the
  // newline ends it, one request to a line.
  int send(const std::string& method, json params = nullptr) {
    json request = {{"id", ++id_}, {"method", method}};
    if (!params.is_null()) request["params"] = params;
    EXPECT_TRUE(bridge_.write(request.dump() + "\n"));
    return id_;
  }
  ChildProcess& process() { return bridge_; }

 private:
  ChildProcess bridge_;
  std::map<int, json> answers_;
  int id_ = 0;
};

// Each test gets its own pair of namespaces, work folder, web server and running service. A test
// only has to create one App per user it plays.
class ServiceNetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = testing::NetnsUnavailable()) GTEST_SKIP() << *why;
    if (std::system("command -v curl >/dev/null && command -v python3 >/dev/null") != 0) {
      GTEST_SKIP() << "needs curl and python3";
    }
    auto net = testing::CreateClientAndInternet("ksc", "ksi");
    ASSERT_TRUE(net) << net.error().text();
    client_ = std::move(net->client);
    internet_ = std::move(net->internet);
    // The address sits on the loopback device, not on a veth, so the server keeps it whichever
    // link the client's packets arrive by. The network change test depends on that.
    auto inet = internet_->Sh("ip addr add 198.51.100.1/32 dev lo");
    ASSERT_TRUE(inet) << inet.error().text();
    static int serial = 0;
    // For process 123456 the first test gets "23456s0" and the next "23456s1". An earlier process
    // can have left the same name behind, hence the remove_all below.
    const std::string id = std::to_string(getpid() % 100000) + "s" + std::to_string(serial++);

    // Owned by this test; readable by the two test users, who connect to the socket in it.
    work_ = fs::temp_directory_path() / ("kestrune-e2e-" + id);
    fs::remove_all(work_);
    fs::create_directories(work_ / "www");
    fs::create_directories(work_ / "tmp");
    // Set explicitly because the mode from create_directories depends on the umask, and users 1000
    // and 1001 must be able to enter the folder to reach the socket.
    fs::permissions(work_, fs::perms(0755));
    {
      std::ofstream page(work_ / "www" / "page.html", std::ios::binary);
      // Each line is 43 characters plus the digits of k, which makes 1,908,890 bytes in all, far
      // more than the connection's own small requests could add to the traffic counters.
      for (int k = 0; k < 40000; ++k)
        page << "line " << k << " of the test page, through the tunnel\n";
    }
    // Read after the block above has closed the stream; before that, part of the page could still
    // be in its buffer.
    page_ = fs::file_size(work_ / "www" / "page.html");
    std::ofstream(work_ / "server.py") << testing::kWebServerScript;
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c",
                                 "exec ip netns exec " + internet_->Name() + " python3 " +
                                     (work_ / "server.py").string() + " " +
                                     (work_ / "www").string() + " 198.51.100.1"},
        std::vector<std::string>{kPath});
    // Waiting for this line keeps the service's probe and curl from running before the server
    // listens.
    ASSERT_TRUE(server_->awaitOutput("ready\n", 10s)) << server_->err();
    address_ = (work_ / "vpn.sock").string();
    startService();
  }

  // Processes end before the namespaces they run in are removed. This also runs when SetUp skipped
  // or failed, so the pointers may be null and work_ empty, and the error code keeps a failed
  // removal from throwing.
  void TearDown() override {
    service_.reset();
    server_.reset();
    client_.reset();
    internet_.reset();
    std::error_code ec;
    if (!work_.empty()) fs::remove_all(work_, ec);
  }

  // Confined: as the systemd unit runs it (its capabilities only, no new privileges, its mask).
  void startService(bool confined = false) {
    std::string program = std::getenv("KESTRUNE_VPN");
    if (confined) {
      std::string caps = "-all";
      // A copy, since it is lowercased in place. An entry "CAP_CHOWN" would add ",+chown" to the
      // list, which starts from "-all" so that nothing unlisted stays.
      for (std::string c : vpn::kServiceCapabilities) {
        for (char& ch : c) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        caps += ",+" + c.substr(4);  // setpriv's names lack "cap_"
      }
      // setpriv becomes part of what runs inside "ip netns exec": entering the namespace needs
      // rights that are dropped here, so it has to happen first. The kernel accepts an ambient
      // capability only if it is inheritable too, so both get the same list.
      program = "setpriv --inh-caps=" + caps + " --ambient-caps=" + caps +
                " --bounding-set=" + caps + " --no-new-privs " + program;
    }
    // Every step replaces the process before it through exec, so signal() and wait() act on the
    // service itself and not on a shell. The probe address is the test's own web server, and
    // TMPDIR points into work_ so that listDirectories() sees this service's folders alone.
    service_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c",
                                 std::string(confined ? "umask 077 && " : "") +
                                     "exec ip netns exec " + client_->Name() + " " + program +
                                     " run"},
        std::vector<std::string>{kPath, "KESTRUNE_VPN_ADDRESS=" + address_,
                                 "KESTRUNE_PROBE_URL=http://198.51.100.1/generate_204",
                                 "TMPDIR=" + (work_ / "tmp").string()});
    ASSERT_TRUE(service_->awaitOutput("KestruneVPN.info(1): started\n", 10s)) << service_->out();
  }

  json startParams(const std::string& session) {
    return {{"config", appConfig()},
            {"name", "Test"},
            {"session", session},
            {"geoip", nullptr},
            {"geosite", nullptr}};
  }

  // Starts a connection and checks the events on the way to "connected".
  void connect(App& app, const std::string& session) {
    // send() and not call(), which would throw away the two events checked next. "connecting" is
    // compared as a whole, so an extra field fails; "connected" is checked by field because its
    // "since" varies.
    int id = app.send("start", startParams(session));
    EXPECT_EQ(app.event()["status"], json::parse(R"({"state":"connecting"})"));
    json connected = app.event()["status"];
    EXPECT_EQ(connected["state"], "connected") << connected;
    EXPECT_TRUE(connected["since"].is_number_integer()) << connected;
    EXPECT_EQ(connected["session"], session);
    EXPECT_EQ(app.answer(id), json::parse(R"({"id":)" + std::to_string(id) + R"(,"result":null})"));
  }

  // IPv4 and IPv6 routes in one text. If the command fails, its error text is returned and shows
  // up in the test's message.
  std::string routes() {
    auto r = client_->Sh("ip route show; ip -6 route show");
    return r ? *r : r.error().text();
  }
  bool adapterExists() { return bool(client_->Sh("ip link show Kestrune >/dev/null 2>&1")); }
  std::size_t listDirectories() {
    std::size_t n = 0;
    for (auto& e : fs::directory_iterator(work_ / "tmp")) {
      // rfind with position 0 can match only at the start, so this tests for the prefix.
      if (e.path().filename().string().rfind("kestrune-lists-", 0) == 0) ++n;
    }
    return n;
  }
  // Looks once and doesn't wait, so call it only after "disconnected" has been seen or the service
  // has exited.
  void expectNothingLeft() {
    EXPECT_FALSE(adapterExists()) << "the adapter is gone";
    EXPECT_EQ(routes().find("Kestrune"), std::string::npos) << routes();
    EXPECT_EQ(listDirectories(), 0u) << "the routing lists are removed";
  }

  // Members are destroyed in reverse order, so the processes declared further down go before these
  // namespaces even without TearDown.
  std::unique_ptr<testing::Netns> client_, internet_;
  fs::path work_;
  // Size in bytes that every finished download must have.
  std::uintmax_t page_ = 0;
  std::string address_;
  std::unique_ptr<ChildProcess> server_, service_;
};

TEST_F(ServiceNetnsTest, ConnectsCarriesADownloadAndStops) {
  App app(address_);
  EXPECT_EQ(app.event()["status"], json::parse(R"({"state":"disconnected"})"));
  connect(app, "s-1");
  EXPECT_TRUE(adapterExists());
  // The two halves cover all of IPv4 and, being more specific than a default route, win over it
  // without replacing it. The web server's address falls in the second half.
  EXPECT_NE(routes().find("0.0.0.0/1 dev Kestrune"), std::string::npos) << routes();
  EXPECT_NE(routes().find("128.0.0.0/1 dev Kestrune"), std::string::npos) << routes();
  EXPECT_EQ(listDirectories(), 1u);

  // The counters may already hold traffic from connecting, so the test compares the difference
  // across the download.
  json before = app.call("traffic")["result"];
  ASSERT_TRUE(before.is_object()) << before;
  auto got = client_->Exec({"curl", "-sS", "--max-time", "20", "-o", (work_ / "got.html").string(),
                            "http://198.51.100.1/page.html"});
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(fs::file_size(work_ / "got.html"), page_);
  json after = app.call("traffic")["result"];
  // At least the page size, because response headers come on top. For the upload any growth will
  // do, as the request is small.
  EXPECT_GE(after["down"].get<std::int64_t>() - before["down"].get<std::int64_t>(),
            std::int64_t(page_))
      << "the download went through the proxy outbound: " << before << " " << after;
  EXPECT_GT(after["up"].get<std::int64_t>(), before["up"].get<std::int64_t>());

  // Both events are read before the answer, since answer() would discard them.
  int stop = app.send("stop");
  EXPECT_EQ(app.event()["status"], json::parse(R"({"state":"disconnecting"})"));
  EXPECT_EQ(app.event()["status"], json::parse(R"({"state":"disconnected"})"));
  EXPECT_EQ(app.answer(stop)["result"], nullptr);
  expectNothingLeft();

  // With its input closed the bridge has to end by itself, with status 0.
  app.process().closeInput();
  EXPECT_EQ(app.process().wait(), 0);
}

TEST_F(ServiceNetnsTest, AnotherUsersConnectionBlocksUntilRootStopsIt) {
  {
    // The path becomes $0 of the shell command. Running it as user 1000 also tests the folders on
    // the way, which that user must be able to enter.
    ChildProcess probe({"/bin/sh", "-c", "test -x \"$0\"", std::getenv("KESTRUNE_BRIDGE")}, {kPath},
                       1000, 1000);
    if (probe.wait() != 0) {
      GTEST_SKIP() << "uid 1000 can't run the bridge where it was built (a folder on its path "
                      "is closed to other users)";
    }
  }
  App a(address_, 1000);
  App b(address_, 1001);
  ASSERT_EQ(a.event()["status"]["state"], "disconnected") << a.process().err();
  ASSERT_EQ(b.event()["status"]["state"], "disconnected") << b.process().err();
  connect(a, "session-of-a");
  // b is told of a's connection as well. Earlier states such as "connecting" may come first and
  // are passed over.
  json seen = b.event()["status"];
  while (seen["state"] != "connected") seen = b.event()["status"];
  EXPECT_FALSE(seen.contains("session")) << "another user doesn't see the session: " << seen;
  EXPECT_TRUE(seen.contains("since"));

  // "stop" gets a null value, which send() leaves out. Both methods must fail with the same code
  // and message.
  for (const std::string method : {"start", "stop"}) {
    json refused = b.call(method, method == "start" ? startParams("session-of-b") : json());
    EXPECT_EQ(refused["error"], json({{"code", "START_FAILED"}, {"message", kBlocking}}))
        << method << ": " << refused;
  }
  EXPECT_TRUE(adapterExists()) << "a's connection stays";

  // A new bridge is first told the current state, so root's first event already describes a's
  // connection.
  App root(address_);
  EXPECT_EQ(root.event()["status"]["session"], "session-of-a") << "root sees every session";
  EXPECT_EQ(root.call("stop")["result"], nullptr);
  // a did not ask for the stop but must hear of it, possibly after a "disconnecting" event.
  json last = a.event()["status"];
  while (last["state"] != "disconnected") last = a.event()["status"];
  expectNothingLeft();
}

TEST_F(ServiceNetnsTest, StoppingTheServiceWhileConnectedLeavesNothing) {
  App app(address_);
  (void)app.event();
  connect(app, "s-2");
  // No "stop" request comes first: the service has to take the connection down on the signal
  // alone, and wait() returns only when it has exited, so the checks after it don't race.
  service_->signal(SIGTERM);
  EXPECT_EQ(service_->wait(), 0);
  EXPECT_NE(service_->out().find("KestruneVPN.info(1): stopped\n"), std::string::npos)
      << service_->out();
  EXPECT_EQ(app.process().wait(), 0) << "the bridge ends with the service";
  expectNothingLeft();
}

// The service with no more than the systemd unit leaves it: it still builds the adapter, binds
// its traffic to the uplink, follows the uplink to a new interface and tears everything down.
TEST_F(ServiceNetnsTest, ConfinedAsTheUnitConnectsFollowsANetworkChangeAndDisconnects) {
  // The service from SetUp has to be gone first, because the confined one uses the same socket
  // path and adapter name.
  service_->signal(SIGTERM);
  ASSERT_EQ(service_->wait(), 0);
  startService(true);
  // Only processes named exactly kestrune-vpn are read, so the program file must have that name.
  // The final "true" keeps the command from failing when the last process listed is a different
  // one.
  auto caps = client_->Sh("for p in $(ip netns pids " + client_->Name() +
                          "); do [ \"$(cat /proc/$p/comm)\" = kestrune-vpn ] && "
                          "grep -E '^Cap(Eff|Bnd)|^NoNewPrivs' /proc/$p/status; done; true");
  ASSERT_TRUE(caps) << caps.error().text();
  // Hexadecimal 3000 has bits 12 and 13 set, so exactly two capabilities are in effect, and the
  // bounding set allows no others.
  EXPECT_NE(caps->find("CapEff:\t0000000000003000"), std::string::npos) << *caps;
  EXPECT_NE(caps->find("CapBnd:\t0000000000003000"), std::string::npos) << *caps;
  EXPECT_NE(caps->find("NoNewPrivs:\t1"), std::string::npos) << *caps;

  App app(address_);
  (void)app.event();
  connect(app, "s-3");
  auto download = [&] {
    // Removes the earlier copy, so the size check can't pass on a file left by the previous
    // download.
    fs::remove(work_ / "got.html");
    auto got = client_->Exec({"curl", "-sS", "--max-time", "20", "-o",
                              (work_ / "got.html").string(), "http://198.51.100.1/page.html"});
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(fs::file_size(work_ / "got.html"), page_);
  };
  download();

  // A second uplink takes the default route, and the first goes down.
  ASSERT_TRUE(testing::AddVeth(*client_, "uplink2", *internet_, "downlink2"));
  ASSERT_TRUE(
      internet_->Sh("ip addr add 203.0.113.1/24 dev downlink2 && ip link set downlink2 up"));
  // The new link gets its address and comes up before the route, since the kernel refuses a
  // gateway it can't reach. The old link goes down last, so the client always has a default route.
  ASSERT_TRUE(
      client_->Sh("ip addr add 203.0.113.2/24 dev uplink2 && ip link set uplink2 up && "
                  "ip route replace default via 203.0.113.1 dev uplink2 && "
                  "ip link set uplink down"));
  EXPECT_TRUE(service_->awaitOutput("the network moved from \"uplink\" to \"uplink2\"", 20s))
      << service_->out();
  // Reads at least one new status after the move, then goes on until the connection is up again.
  json seen = app.event()["status"];
  while (seen["state"] != "connected") seen = app.event()["status"];
  download();

  int stop = app.send("stop");
  EXPECT_EQ(app.event()["status"], json::parse(R"({"state":"disconnecting"})"));
  EXPECT_EQ(app.event()["status"], json::parse(R"({"state":"disconnected"})"));
  EXPECT_EQ(app.answer(stop)["result"], nullptr);
  expectNothingLeft();
  // Covers the confined service's whole run, from its start through the move to the disconnect.
  EXPECT_EQ(service_->out().find(".error("), std::string::npos) << service_->out();
}

}  // namespace
}  // namespace kestrune
