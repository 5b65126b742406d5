// The controller on test doubles of the engine and the network: order, failures, status.
#include "core/service/controller/controller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/service/testing/fakes.h"

namespace kestrune::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One tun inbound and one outbound, enough for Vet to accept; the refused case below has both
// lists empty.
constexpr const char* kConfig =
    R"({"inbounds":[{"protocol":"tun"}],"outbounds":[{"protocol":"freedom","tag":"proxy"}]})";

using testing::FakeEngine;
using testing::FakeNetwork;
using testing::RecordingLog;

// Drives a real Controller on fakes and records each status it publishes. The members are public
// because the lambdas in the failure table reach them through a plain ControllerTest reference,
// which protected access wouldn't allow.
class ControllerTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The process id and the test's name keep tests that run in parallel out of each other's
    // directory; remove_all clears what an earlier run may have left under the same name.
    root = fs::temp_directory_path() /
           ("controller-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    c.Engine = engine;
    c.Network = network;
    c.Log = log;
    c.Adapter = "Kestrune";
    c.ListsRoot = root.string();
    // A fixed clock lets a test compare Since with an exact number of milliseconds.
    c.Now = [] { return Controller::Clock::time_point(std::chrono::milliseconds(1700000000123)); };
    unsubscribe = c.Subscribe([this](const service::Status& s) {
      // Statuses of a follow arrive on the controller's timer thread, so seen needs its own lock.
      std::lock_guard l(seenMu);
      seen.push_back(s);
    });
  }
  void TearDown() override {
    // seen and seenMu are declared after c and so destroyed before it; once unsubscribed, a later
    // set no longer finds this callback.
    unsubscribe();
    fs::remove_all(root);
  }

  Result<void> start(const std::string& config = kConfig, const std::string& name = "Paris") {
    return c.Start(Context::background(), config, name, std::string("sess-1"), "GEOIP", "GEOSITE");
  }
  std::vector<std::string> states() {
    std::lock_guard l(seenMu);
    std::vector<std::string> out;
    for (const auto& s : seen) out.push_back(s.State);
    return out;
  }
  std::size_t seenCount() {
    std::lock_guard l(seenMu);
    return seen.size();
  }
  // Lists whatever lies directly in root. The controller puts its list directories there, so the
  // count shows whether any was left behind.
  std::vector<fs::path> listDirs() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(root)) out.push_back(e.path());
    return out;
  }
  // Polls every 5 ms and gives up after the limit, so a status that doesn't come fails the test
  // instead of hanging it.
  template <typename Pred>
  bool waitFor(Pred pred, std::chrono::milliseconds limit = 5s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  fs::path root;
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
  std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
  Controller c;
  std::function<void()> unsubscribe;
  std::mutex seenMu;
  std::vector<service::Status> seen;
};

// No Start has run, so this goes through the empty State that Status turns into disconnected.
TEST_F(ControllerTest, IdleStatusIsDisconnectedWithNothingElse) {
  auto s = c.Status();
  EXPECT_EQ(s.State, "disconnected");
  EXPECT_FALSE(s.Since);
  EXPECT_FALSE(s.Session);
  EXPECT_FALSE(c.Traffic());
}

TEST_F(ControllerTest, StartBringsTheConnectionUpInOrder) {
  ASSERT_TRUE(start().ok());
  EXPECT_EQ(states(), (std::vector<std::string>{"connecting", "connected"}));
  auto s = c.Status();
  // The injected clock's value, passed through the conversion to milliseconds unchanged.
  EXPECT_EQ(s.Since, 1700000000123);
  EXPECT_EQ(s.Session, "sess-1");
  EXPECT_EQ(network->ups, std::vector<std::string>{"Kestrune"});
  // ProbeTimeout was left at 0, which selects the default of 10 seconds.
  EXPECT_EQ(engine->probeTimeout, Duration(10s));
  // The engine runs the vetted configuration, bound to the physical interface.
  EXPECT_NE(engine->lastConfig.find(R"("interface":"eth0")"), std::string::npos);
  EXPECT_NE(engine->lastConfig.find(R"("name":"Kestrune")"), std::string::npos);

  auto dirs = listDirs();
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_EQ(dirs[0].string(), engine->lastDir);
  // rfind with position 0 can match just at the start, so 0 means the name begins with the prefix;
  // the random suffix follows it.
  EXPECT_EQ(dirs[0].filename().string().rfind("kestrune-lists-", 0), 0u);
  for (auto [file, want] : {std::pair{"geoip.dat", "GEOIP"}, std::pair{"geosite.dat", "GEOSITE"}}) {
    std::ifstream in(dirs[0] / file, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, want);
    struct stat st {};
    ASSERT_EQ(::stat((dirs[0] / file).c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
  EXPECT_EQ(log->lines().back(), "info: connected through \"eth0\"");
  auto traffic = c.Traffic();
  ASSERT_TRUE(traffic);
  // The fake engine's two counts differ, so swapping up and down in Traffic would show.
  EXPECT_EQ((*traffic)["up"], 11);
  EXPECT_EQ((*traffic)["down"], 22);
}

// Runs on a live connection, to show that the config check comes before the teardown a Start
// otherwise does.
TEST_F(ControllerTest, EmptyConfigIsABadRequestAndTouchesNothing) {
  ASSERT_TRUE(start().ok());
  auto before = seenCount();
  auto r = start("");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), std::optional<std::string>("BAD_REQUEST"));
  EXPECT_EQ(r.error().text(), "no config");
  // Not even a connecting status went out for the refused call.
  EXPECT_EQ(seenCount(), before);
  EXPECT_EQ(c.Status().State, "connected");
  EXPECT_EQ(engine->stops, 1);  // only the quiet teardown of the first start
}

// Each case breaks one step of up, in the order the steps run, and expects the same ending: a
// START_FAILED error with the step's own message, two statuses and no list directory.
TEST_F(ControllerTest, EveryFailedStepEndsDisconnectedAndCleansUp) {
  struct Case {
    const char* name;
    std::function<void(ControllerTest&)> arrange;
    std::string config;
    std::string message;
  } cases[] = {
      {"default route lookup fails", [](auto& t) { t.network->defaultError = "netlink: boom"; },
       kConfig, "No network: netlink: boom"},
      {"no default route", [](auto& t) { t.network->defaultName = ""; }, kConfig, "No network"},
      {"config refused", [](auto&) {}, R"({"inbounds":[],"outbounds":[]})",
       "config: needs exactly one inbound, the \"tun\" one"},
      {"engine fails", [](auto& t) { t.engine->startError = "no adapter"; }, kConfig,
       "The tunnel didn't start: no adapter"},
      {"network fails", [](auto& t) { t.network->upError = "route: exists"; }, kConfig,
       "The network didn't take the tunnel: route: exists"},
      {"probe fails", [](auto& t) { t.engine->probeError = "timed out"; }, kConfig,
       "The server didn't answer: timed out"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // All cases share one controller, so the faults and counters of the case before must be
    // cleared; otherwise an earlier step would fail again and the counts of 2 would add up.
    network->reset();
    engine->startError = engine->probeError = "";
    engine->stops = 0;
    {
      std::lock_guard l(seenMu);
      seen.clear();
    }
    tc.arrange(*this);
    auto r = start(tc.config);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code(), std::optional<std::string>("START_FAILED"));
    EXPECT_EQ(r.error().text(), tc.message);
    // The failed attempt publishes no disconnecting status; that one belongs to Stop.
    EXPECT_EQ(states(), (std::vector<std::string>{"connecting", "disconnected"}));
    EXPECT_EQ(c.Status().State, "disconnected");
    // The first three cases fail before writeLists runs; in the last three up removes the
    // directory it had made.
    EXPECT_TRUE(listDirs().empty());
    // Two even where the engine was not started, because teardown doesn't ask how far up got.
    EXPECT_EQ(engine->stops, 2);  // the teardown before and the one after the failure
    EXPECT_EQ(network->downs, 2);
    // The failure is logged before the second teardown, which logs nothing here, so it stays the
    // last line.
    EXPECT_EQ(log->lines().back(), "error: connecting to \"Paris\" failed: " + tc.message);
  }
}

// The second Start takes the first connection down itself, without a disconnecting or disconnected
// status in between.
TEST_F(ControllerTest, StartWhileConnectedReplacesTheConnection) {
  ASSERT_TRUE(start().ok());
  auto first = listDirs();
  ASSERT_TRUE(start(kConfig, "Rome").ok());
  EXPECT_EQ(states(),
            (std::vector<std::string>{"connecting", "connected", "connecting", "connected"}));
  auto now = listDirs();
  ASSERT_EQ(now.size(), 1u);
  // The directory name carries a new random suffix, so the one left belongs to the second start.
  EXPECT_NE(now[0], first[0]);
  // One teardown at the beginning of each Start: the first with nothing running, the second for
  // the old connection.
  EXPECT_EQ(engine->stops, 2);
  EXPECT_EQ(network->downs, 2);
}

TEST_F(ControllerTest, StopPublishesOnlyWhenSomethingRuns) {
  // An idle Stop still runs teardown, but it publishes no status and writes no log line.
  c.Stop();
  EXPECT_TRUE(states().empty());
  EXPECT_TRUE(log->lines().empty());

  ASSERT_TRUE(start().ok());
  c.Stop();
  EXPECT_EQ(states(),
            (std::vector<std::string>{"connecting", "connected", "disconnecting", "disconnected"}));
  EXPECT_EQ(log->lines().back(), "info: disconnected");
  EXPECT_TRUE(listDirs().empty());
  EXPECT_FALSE(c.Traffic());
}

TEST_F(ControllerTest, TeardownLogsFailuresAndGoesOn) {
  ASSERT_TRUE(start().ok());
  // Set after the start, whose own teardown would otherwise log these failures too.
  network->downError = "gone";
  engine->stopError = "stuck";
  c.Stop();
  auto lines = log->lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "error: taking the network back: gone"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "error: stopping the tunnel: stuck"),
            lines.end());
  // The lists are removed although both steps before failed, and the state still ends as
  // disconnected.
  EXPECT_TRUE(listDirs().empty());
  EXPECT_EQ(c.Status().State, "disconnected");
}

TEST_F(ControllerTest, ABurstOfNotificationsFollowsOnceToTheNewInterface) {
  c.Settle = 100ms;
  ASSERT_TRUE(start().ok());
  auto before = c.Status();
  auto published = seenCount();
  // Taken after the start, whose up has already asked for the default interface once.
  int callsBefore = network->defaultCalls;
  network->setDefault("wlan0");
  // The notifications come about 10 ms apart, well inside the 100 ms settle time, so each moves
  // the deadline and follow runs about 100 ms after the last.
  for (int i = 0; i < 10; ++i) {
    c.NetworkChanged();
    std::this_thread::sleep_for(10ms);
  }
  // One status is expected because follow publishes just the remembered one, with no connecting
  // before it.
  ASSERT_TRUE(waitFor([&] { return seenCount() == published + 1; }));
  // Three settle times, long enough for a second run to show if one had been armed.
  std::this_thread::sleep_for(300ms);  // nothing more follows
  EXPECT_EQ(seenCount(), published + 1);
  {
    std::lock_guard l(seenMu);
    EXPECT_EQ(seen.back(), before);  // same state, since and session
  }
  // follow asks once, and up asks again while bringing the connection up anew.
  EXPECT_EQ(network->defaultCalls - callsBefore, 2);
  // follow removes the old directory before it publishes, so by now the new one is alone.
  EXPECT_EQ(listDirs().size(), 1u);
  EXPECT_NE(engine->lastConfig.find(R"("interface":"wlan0")"), std::string::npos);
  auto lines = log->lines();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "info: the network moved from \"eth0\" to \"wlan0\""),
      lines.end());
}

TEST_F(ControllerTest, NotificationsThatChangeNothingPublishNothing) {
  c.Settle = 20ms;
  // Without a running request NetworkChanged returns before it starts the timer thread.
  c.NetworkChanged();  // idle: ignored
  ASSERT_TRUE(start().ok());
  auto published = seenCount();
  int calls = network->defaultCalls;
  c.NetworkChanged();  // same interface
  // No status marks a follow that changes nothing, so the count of default interface lookups tells
  // that it ran. The timer thread raises that count, hence the fake's lock.
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard l(network->m);
    return network->defaultCalls > calls;
  }));
  // An empty name stands for no default route; follow then keeps the connection instead of ending
  // it.
  network->setDefault("");
  calls = network->defaultCalls;
  c.NetworkChanged();  // no default route at all
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard l(network->m);
    return network->defaultCalls > calls;
  }));
  // The lookup comes early in follow, so this leaves it time to finish before the statuses are
  // counted.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(seenCount(), published);
  EXPECT_EQ(c.Status().State, "connected");
}

TEST_F(ControllerTest, AFailedFollowEndsTheConnection) {
  c.Settle = 20ms;
  ASSERT_TRUE(start().ok());
  // The interface has to differ from eth0, or follow would return before it reaches the probe.
  network->setDefault("wlan0");
  {
    std::lock_guard l(engine->m);
    // Set after the start, so the first probe succeeds and the one made by follow fails.
    engine->probeError = "no answer";
  }
  c.NetworkChanged();
  ASSERT_TRUE(waitFor([&] { return c.Status().State == "disconnected"; }));
  EXPECT_EQ(states().back(), "disconnected");
  // Two directories have to go: the new one, removed by up, and the old one, removed by teardown.
  EXPECT_TRUE(waitFor([&] { return listDirs().empty(); }));
  auto lines = log->lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "error: following the network: The server didn't answer: no answer"),
            lines.end());
}

TEST_F(ControllerTest, StopWaitsForAStartInProgress) {
  engine->probeError = "";
  std::atomic<bool> release{false};
  // Holds Start inside Probe, and so inside op_, until the test opens the gate.
  struct SlowEngine : FakeEngine {
    std::atomic<bool>* gate;
    Result<Duration> Probe(Duration t) override {
      while (!gate->load()) std::this_thread::sleep_for(1ms);
      return FakeEngine::Probe(t);
    }
  };
  auto slow = std::make_shared<SlowEngine>();
  slow->gate = &release;
  c.Engine = slow;
  std::thread starter([&] { (void)start(); });
  // Start takes op_ before it publishes connecting, so from here on the Stop below has to queue
  // behind it.
  ASSERT_TRUE(waitFor([&] { return c.Status().State == "connecting"; }));
  std::thread stopper([&] { c.Stop(); });
  // Gives the stopper thread time to reach op_ and block there.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(c.Status().State, "connecting");  // Status answers while the start holds the lock
  release = true;
  starter.join();
  stopper.join();
  // The full sequence shows that Stop ran after the start had finished: on an idle controller it
  // would have published nothing.
  EXPECT_EQ(states(),
            (std::vector<std::string>{"connecting", "connected", "disconnecting", "disconnected"}));
}

}  // namespace
}  // namespace kestrune::service
