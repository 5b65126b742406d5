// The accept loop on a scripted listener: the rests after failures that may pass, and the
// limit of open connections per user.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/service/server/connection_limit.h"
#include "core/service/server/server.h"
#include "core/service/server/tests/test_controller.h"
#include "core/service/testing/fakes.h"

namespace kestrune::service {
namespace {

using namespace std::chrono_literals;

// Tests the connection limit by itself with a hand-moved clock, then the whole accept loop. For
// the loop, Serve runs on its own thread against a ScriptedListener, whose queue the test fills
// with connections and failures. Each connection shares a ConnState with the test, which reads
// there what the server wrote or closed. A test queues its steps, waits with awaitDrained until
// the loop has taken them, waits with awaitOutcome for each connection, and only then checks.
TEST(ConnectionLimit, CountsEachUserAndReportsRefusalsInBursts) {
  ConnectionLimit::Clock::time_point now{};
  ConnectionLimit limit(2, [&] { return now; });
  EXPECT_TRUE(limit.admit("1000").admitted);
  EXPECT_TRUE(limit.admit("1000").admitted);
  EXPECT_TRUE(limit.admit("1001").admitted) << "another user has a count of their own";

  ConnectionLimit::Decision first = limit.admit("1000");
  EXPECT_FALSE(first.admitted);
  EXPECT_TRUE(first.report);
  EXPECT_EQ(first.refusedSince, 1u);
  for (int i = 0; i < 5; ++i) {
    now += 10s;
    EXPECT_FALSE(limit.admit("1000").report) << "the same burst";
  }
  // The clock now stands at 61 s, past a minute since the report at 0 s. The count of 6 is the
  // five silent refusals plus this one.
  now += 11s;
  ConnectionLimit::Decision later = limit.admit("1000");
  EXPECT_TRUE(later.report) << "a minute after the last report";
  EXPECT_EQ(later.refusedSince, 6u);

  limit.release("1000");
  EXPECT_TRUE(limit.admit("1000").admitted) << "a connection that ended makes room";
  // Refused at the same moment as the last report, so it stays silent and is carried over to the
  // next one.
  EXPECT_FALSE(limit.admit("1000").report);

  // The next report counts the refusal not reported yet.
  limit.release("1000");
  limit.release("1000");
  // Both places are free again, so two admissions fill them and the third call is refused. It
  // reports 2: itself and the silent refusal from before.
  now += 61s;
  EXPECT_TRUE(limit.admit("1000").admitted);
  EXPECT_TRUE(limit.admit("1000").admitted);
  ConnectionLimit::Decision again = limit.admit("1000");
  EXPECT_TRUE(again.report);
  EXPECT_EQ(again.refusedSince, 2u);
}

// What a scripted connection went through, shared between the test and the server's end.
struct ConnState {
  std::mutex mu;
  std::condition_variable changed;
  // Set before the connection is queued and left alone afterwards, so user() reads it without the
  // lock.
  std::string user;
  std::string written;
  bool closed = false;
  bool hungUp = false;  // the client went away

  // Waits until the server has either written something or closed the connection.
  void awaitOutcome() {
    std::unique_lock lock(mu);
    changed.wait(lock, [&] { return closed || !written.empty(); });
  }
  bool servedAndOpen() {
    std::lock_guard lock(mu);
    // rfind with position 0 looks at the start of the string alone: the first thing written must
    // be a status event.
    return !closed && written.rfind(R"({"event":"status")", 0) == 0;
  }
  bool isClosed() {
    std::lock_guard lock(mu);
    return closed;
  }
  bool closedUnwritten() {
    std::lock_guard lock(mu);
    // A connection over the limit is closed without a word, which sets it apart from one that was
    // served and then closed.
    return closed && written.empty();
  }
};

class ScriptedConn : public Conn {
 public:
  explicit ScriptedConn(std::shared_ptr<ConnState> s) : s_(std::move(s)) {}
  Result<std::size_t> Read(char*, std::size_t) override {
    std::unique_lock lock(s_->mu);
    // The client never sends anything, so a read blocks until either end is done and then returns
    // 0 bytes, the end of the stream.
    s_->changed.wait(lock, [&] { return s_->closed || s_->hungUp; });
    return std::size_t{0};
  }
  Result<void> Write(std::string_view data) override {
    std::lock_guard lock(s_->mu);
    if (s_->closed) return Error("write: closed");
    s_->written.append(data);
    s_->changed.notify_all();
    return ok();
  }
  void Close() override {
    std::lock_guard lock(s_->mu);
    s_->closed = true;
    // Wakes a Read that is still blocked as well as a test waiting in awaitOutcome.
    s_->changed.notify_all();
  }
  std::optional<NativeHandle> Handle() const override { return std::nullopt; }
  const std::string& user() const { return s_->user; }

 private:
  std::shared_ptr<ConnState> s_;
};

// Gives what the test queued, one step per Accept; with nothing queued, waits.
class ScriptedListener : public Listener {
 public:
  using Step = std::function<Result<std::unique_ptr<Conn>>()>;

  ScriptedListener() {
    PeerOf = [](Conn& conn) -> Result<Peer> {
      // The cast relies on queueConn being the one source of connections here. User "0" plays
      // root.
      const std::string& user = static_cast<ScriptedConn&>(conn).user();
      return Peer{user, user == "0"};
    };
  }

  std::shared_ptr<ConnState> queueConn(const std::string& user) {
    auto state = std::make_shared<ConnState>();
    state->user = user;
    // The step holds its own reference to the state, and the connection is made when Accept takes
    // the step.
    queue([state]() -> Result<std::unique_ptr<Conn>> {
      return std::unique_ptr<Conn>(new ScriptedConn(state));
    });
    return state;
  }
  void queueFailures(int n, const Error& error) {
    for (int i = 0; i < n; ++i) queue([error]() -> Result<std::unique_ptr<Conn>> { return error; });
  }

  Result<std::unique_ptr<Conn>> Accept() override {
    std::unique_lock lock(mu_);
    ++waiting_;
    // Tells awaitDrained that the loop is back; waiting_ and the queue are judged together under
    // mu_.
    changed_.notify_all();
    changed_.wait(lock, [&] { return closed_ || !steps_.empty(); });
    --waiting_;
    // An empty queue here means the listener was closed, since the wait ends for no other reason.
    // Steps still queued at closing are handed out first.
    if (steps_.empty()) return std::unique_ptr<Conn>();
    Step step = std::move(steps_.front());
    steps_.pop_front();
    lock.unlock();
    return step();
  }
  void Close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    changed_.notify_all();
  }
  // Notes the time instead of sleeping, so long runs of failures take no real time and the exact
  // waits can be compared.
  void Rest(std::chrono::milliseconds time) override {
    std::lock_guard lock(mu_);
    rests.push_back(time);
  }

  // Waits until every queued step was taken and the server waits for the next.
  void awaitDrained() {
    std::unique_lock lock(mu_);
    // Once this returns, the loop has finished with the last step, its Rest included. How a
    // connection fared may still be undecided, which is why the tests also call awaitOutcome.
    changed_.wait(lock, [&] { return steps_.empty() && waiting_ > 0; });
  }

  std::vector<std::chrono::milliseconds> rests;

 private:
  void queue(Step step) {
    std::lock_guard lock(mu_);
    steps_.push_back(std::move(step));
    changed_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<Step> steps_;
  int waiting_ = 0;
  bool closed_ = false;
};

using testing::RecordingLog;

class AcceptLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the thread starts, so that Serve sees the log from its first step.
    t_.controller.Log = log_;
    serve_ = std::thread([this] { served_ = Serve(listener_, t_.controller); });
  }
  void TearDown() override {
    // A test that ends serving by a failure has joined the thread already. Otherwise closing the
    // listener makes Accept return a null connection, which ends Serve.
    if (serve_.joinable()) {
      listener_.Close();
      serve_.join();
    }
  }

  testing::TestController t_;
  std::shared_ptr<RecordingLog> log_ = std::make_shared<RecordingLog>();
  ScriptedListener listener_;
  std::thread serve_;
  // Written by the serving thread, so it may be read only after serve_ was joined.
  Result<void> served_;
};

TEST_F(AcceptLoopTest, FailuresThatMayPassRestLongerEachTimeAndLeaveConnectionsOpen) {
  const Error later = Error::coded(kAcceptLater, "accept: Too many open files");
  auto first = listener_.queueConn("1000");
  // Ten failures reach the cap: eight waits double from 5 to 640 ms, and the last two would be
  // 1280 and 2000 but stay at 1000. The connection queued next resets the run, so the two failures
  // after it wait 5 and 10.
  listener_.queueFailures(10, later);
  auto second = listener_.queueConn("1000");
  listener_.queueFailures(2, later);
  listener_.awaitDrained();
  first->awaitOutcome();
  second->awaitOutcome();

  using ms = std::chrono::milliseconds;
  // rests is read without the lock, as the loop is blocked in Accept and adds nothing until
  // another step is queued.
  EXPECT_EQ(listener_.rests, (std::vector<ms>{ms(5), ms(10), ms(20), ms(40), ms(80), ms(160),
                                              ms(320), ms(640), ms(1000), ms(1000), ms(5), ms(10)}))
      << "doubling up to a second, from the start again after a connection came";
  EXPECT_TRUE(first->servedAndOpen());
  EXPECT_TRUE(second->servedAndOpen());
  EXPECT_EQ(log_->lines(), (std::vector<std::string>{
                               "error: accepting connections paused: accept: Too many open files",
                               "error: accepting connections paused: accept: Too many open files"}))
      << "one line for each run of failures";

  // Any other failure ends serving, and with it the connections.
  listener_.queueFailures(1, Error("accept: Bad file descriptor"));
  // Returns without the listener being closed, because an error without the kAcceptLater code
  // makes Serve give up by itself.
  serve_.join();
  ASSERT_FALSE(served_);
  EXPECT_EQ(served_.error().text(), "accept: Bad file descriptor");
  EXPECT_TRUE(first->isClosed());
  EXPECT_TRUE(second->isClosed());
}

TEST_F(AcceptLoopTest, EachUserKeepsSixteenConnectionsOpenAndNoMore) {
  std::vector<std::shared_ptr<ConnState>> crowd;
  // Twenty for a limit of sixteen, so the last four are refused. Accept hands them out in queue
  // order, which fixes which ones those are.
  for (int i = 0; i < 20; ++i) crowd.push_back(listener_.queueConn("65534"));
  auto other = listener_.queueConn("1000");
  auto root = listener_.queueConn("0");
  listener_.awaitDrained();
  for (auto& c : crowd) c->awaitOutcome();
  other->awaitOutcome();
  root->awaitOutcome();

  for (std::size_t i = 0; i < crowd.size(); ++i) {
    if (i < kConnectionsPerUser) {
      EXPECT_TRUE(crowd[i]->servedAndOpen()) << i;
    } else {
      EXPECT_TRUE(crowd[i]->closedUnwritten()) << i;
    }
  }
  EXPECT_TRUE(other->servedAndOpen());
  EXPECT_TRUE(root->servedAndOpen()) << "root has a limit of its own, not room left by others";
  // Four refusals give one line, written at the first of them; the other three belong to the same
  // burst.
  EXPECT_EQ(log_->lines(),
            std::vector<std::string>{"error: too many connections of user 65534: 16 open, 1 more "
                                     "closed"});

  // One of them ends: a new one takes its place (once the server has counted the end).
  {
    std::lock_guard lock(crowd[0]->mu);
    // Makes the blocked Read return 0, as if the client had gone, while closed is left for the
    // server to set.
    crowd[0]->hungUp = true;
    crowd[0]->changed.notify_all();
  }
  bool admitted = false;
  // The place becomes free at some moment after the hang-up, so early tries may still be refused.
  // Each try is a fresh connection, and the first one served ends the loop.
  for (int i = 0; i < 1000 && !admitted; ++i) {
    auto next = listener_.queueConn("65534");
    next->awaitOutcome();
    admitted = next->servedAndOpen();
    if (!admitted) std::this_thread::yield();
  }
  EXPECT_TRUE(admitted);
  // Tries refused in the meantime add no line, as they fall within a minute of the first report.
  EXPECT_EQ(log_->lines().size(), 1u);
}

}  // namespace
}  // namespace kestrune::service
