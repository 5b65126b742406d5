// The service handler over a real control channel, with the controller on test doubles.
#include "core/cmd/kestrune-vpn/program.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/bridge/dial.h"
#include "core/cmd/kestrune-vpn/logger.h"
#include "core/service/protocol/transport.h"
#include "core/service/testing/channel_address.h"
#include "core/service/testing/fakes.h"

namespace kestrune::vpn {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

using service::testing::FakeEngine;
using service::testing::FakeNetwork;
using service::testing::Journal;
using service::testing::RecordingLog;

// A service manager driven by the test: Next hands out what the test queues.
class ScriptedManager : public ServiceManager {
 public:
  explicit ScriptedManager(Journal& j) : j_(j) {}
  void Report(ServiceState state) override {
    const char* names[] = {"start-pending", "running", "stop-pending"};
    // The numeric value of state picks the name, so this array has to keep the order in which
    // ServiceState declares its values.
    j_.add(std::string("report ") + names[static_cast<int>(state)]);
    {
      // The handler's thread writes running_ while the test's thread waits on it in awaitRunning,
      // so the write needs mu_. The inner block releases the lock before the notify, so a woken
      // waiter can take it at once.
      std::lock_guard lock(mu_);
      // The flag follows the latest report: a stop-pending report clears it again.
      running_ = state == ServiceState::Running;
    }
    cv_.notify_all();
  }
  Control Next() override {
    std::unique_lock lock(mu_);
    // The predicate is checked before sleeping, so a control queued before the handler asks for
    // one is handed out rather than missed.
    cv_.wait(lock, [&] { return !queue_.empty(); });
    Control c = queue_.front();
    queue_.pop_front();
    return c;
  }
  void send(Control c) {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(c);
    }
    // Next and awaitRunning wait on the same condition variable. Waking a single waiter could pick
    // the one whose predicate is still false and leave the other asleep.
    cv_.notify_all();
  }
  void awaitRunning() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return running_; });
  }

 private:
  Journal& j_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Control> queue_;
  bool running_ = false;
};

// Reads and writes whole lines on a dialed connection.
class LineClient {
 public:
  explicit LineClient(std::unique_ptr<service::Conn> c) : conn_(std::move(c)) {}
  json next() {
    // One read may bring part of a line or several lines. Buffered text is therefore searched
    // first, and the connection is read only when no whole line is waiting.
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        // The newline goes with its line; whatever follows it stays buffered for the next call.
        buffer_.erase(0, end + 1);
        return json::parse(line);
      }
      char chunk[4096];
      Result<std::size_t> n = conn_->Read(chunk, sizeof chunk);
      // A failed read and the end of the stream both come back as a null json, which lets a test
      // stop instead of looping on a closed connection.
      if (!n || *n == 0) return nullptr;
      buffer_.append(chunk, *n);
    }
  }
  void send(const json& j) { ASSERT_TRUE(conn_->Write(j.dump() + "\n")); }

 private:
  std::unique_ptr<service::Conn> conn_;
  std::string buffer_;
};

std::string testAddress() { return service::testing::TestChannelAddress("kestrune-program-test"); }

// The lambdas capture this and the fakes keep the journal's address, so a Service must stay where
// it was built. The handler is declared last and is therefore destroyed first, while the journal,
// manager and engine it uses still exist.
struct Service {
  explicit Service(bool watchFails = false) : manager(journal) {
    address = testAddress();
    engine = std::make_shared<FakeEngine>();
    engine->journal = &journal;
    ProgramParts parts{
        [this, watchFails](service::Logger*) {
          auto network = std::make_unique<FakeNetwork>();
          network->journal = &journal;
          if (watchFails) network->watchError = "no netlink";
          return network;
        },
        [this] { return engine; },
        [](const Context&, const std::string&) -> Result<std::vector<asio::ip::address>> {
          return Error("no names in tests");
        },
        [this] { return address; },
    };
    auto log = std::make_shared<RecordingLog>();
    log->journal = &journal;
    handler = std::make_unique<Program>(log, parts);
  }

  Journal journal;
  ScriptedManager manager;
  std::string address;
  std::shared_ptr<FakeEngine> engine;
  std::unique_ptr<Program> handler;
};

TEST(ProgramTest, ServesUntilStoppedAndShutsDownInOrder) {
  Service s;
  // Starts at a value the test does not expect, so the check for 0 passes only if Execute returned
  // and stored its result.
  int code = -1;
  // Execute blocks until a stop control arrives, so it gets its own thread. Reading code is sound
  // only after the join below.
  std::thread run([&] { code = s.handler->Execute(s.manager); });
  // The channel is dialed only after the running report; an earlier dial could come before the
  // handler listens.
  s.manager.awaitRunning();

  auto conn = service::Dial(s.address);
  ASSERT_TRUE(conn) << conn.error().text();
  LineClient client(std::move(*conn));
  // The service sends its current status to a new connection unasked, before any request.
  EXPECT_EQ(client.next(), json::parse(R"({"event":"status","status":{"state":"disconnected"}})"));
  client.send(
      {{"id", 1},
       {"method", "start"},
       {"params",
        {{"config",
          R"({"inbounds":[{"protocol":"tun"}],"outbounds":[{"protocol":"freedom","tag":"proxy"}]})"},
         {"name", "Test"},
         {"session", "s-1"}}}});
  // connecting, connected, and the response in some order.
  bool answered = false, connected = false;
  // The response and the status events may interleave, so each line is sorted by whether it has an
  // id. Other states, such as connecting, match neither branch and are passed over.
  while (!answered || !connected) {
    json j = client.next();
    ASSERT_FALSE(j.is_null());
    if (j.contains("id")) {
      EXPECT_EQ(j, json::parse(R"({"id":1,"result":null})"));
      answered = true;
    } else if (j["status"]["state"] == "connected") {
      connected = true;
    }
  }
  // The path is copied while the tunnel is up, so the same directory can be looked for again after
  // the stop.
  const std::string lists = s.engine->lastDir;
  EXPECT_TRUE(fs::exists(lists));

  // The three controls are taken in the order sent: the first causes a second running report, the
  // second must not end the handler, and the third does.
  s.manager.send(Control::Interrogate);
  s.manager.send(Control::Other);
  s.manager.send(Control::Stop);
  run.join();
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(fs::exists(lists)) << "the stop removes the routing lists";
  EXPECT_FALSE(service::Dial(s.address)) << "the channel is closed";

  std::vector<std::string> entries = s.journal.entries();
  // Gives the index of the first matching entry, or entries.size() when there is none, which is
  // what the presence check below compares against.
  auto at = [&](const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) - entries.begin();
  };
  std::vector<std::string> order{"report start-pending", "watching",
                                 "report running",       "info: started",
                                 "report running",       "report stop-pending",
                                 "watch stopped",        "network down Kestrune",
                                 "engine stop",          "info: disconnected",
                                 "info: stopped"};
  // This loop checks presence only; the sequence is checked by the next one.
  for (std::size_t i = 0; i < order.size(); ++i) {
    ASSERT_LT(at(order[i]), static_cast<std::ptrdiff_t>(entries.size())) << order[i];
  }
  // The interrogation reports again; the stop sequence keeps its order after the connection.
  std::ptrdiff_t last = -1;
  // The network, engine and disconnected entries are left out here, so their place within the stop
  // is not fixed by this test.
  for (const char* entry : {"report start-pending", "watching", "report running", "info: started",
                            "report stop-pending", "watch stopped", "info: stopped"}) {
    // Each first occurrence must lie strictly after the previous one. Starting last at -1 lets the
    // first entry sit at index 0.
    EXPECT_GT(at(entry), last) << entry;
    last = at(entry);
  }
  EXPECT_EQ(entries.back(), "info: stopped");
  // One report comes from the start and one from the interrogation.
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "report running"), 2);
}

TEST(ProgramTest, ATakenAddressEndsTheHandlerWithExitCode1) {
  Service first;
  std::thread run([&] { (void)first.handler->Execute(first.manager); });
  first.manager.awaitRunning();

  // Tries the system's own behavior first. If a second listener is accepted, the case under test
  // cannot arise, and the first service is stopped and joined before skipping, because destroying
  // a joinable std::thread terminates the process.
  if (auto again = service::Listen(first.address)) {
    (*again)->Close();
    first.manager.send(Control::Stop);
    run.join();
    GTEST_SKIP() << "this system lets a second server take a channel that is in use (Wine does "
                    "not refuse a second first instance of a pipe)";
  }
  Service second;
  // This takes effect although the handler is already built: its address callback reads the member
  // when called, not when created.
  second.address = first.address;
  // Runs on the test's own thread with no control queued, so it returns only because listening
  // fails before the handler waits for one.
  EXPECT_EQ(second.handler->Execute(second.manager), 1);
  std::vector<std::string> entries = second.journal.entries();
  // Exactly two entries means that no network watch, running report or stop sequence took place.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], "report start-pending");
  // Only the prefix is compared, since the rest is the system's own error text.
  EXPECT_EQ(entries[1].rfind("error: listening on " + first.address + ": ", 0), 0u) << entries[1];
  EXPECT_TRUE(service::Dial(first.address)) << "the first service still serves";

  // Shutdown has to end Execute just as Stop does, or the join would hang.
  first.manager.send(Control::Shutdown);
  run.join();
}

TEST(ProgramTest, RunsWithoutFollowingTheNetworkWhenWatchingFails) {
  Service s(/*watchFails=*/true);
  std::thread run([&] { (void)s.handler->Execute(s.manager); });
  s.manager.awaitRunning();
  EXPECT_TRUE(service::Dial(s.address));
  s.manager.send(Control::Stop);
  run.join();
  std::vector<std::string> entries = s.journal.entries();
  // The failure is logged, yet the service has reported running, accepted a connection and stopped
  // in the usual way.
  EXPECT_NE(std::find(entries.begin(), entries.end(), "error: watching the network: no netlink"),
            entries.end());
  EXPECT_EQ(entries.back(), "info: stopped");
}

}  // namespace
}  // namespace kestrune::vpn
