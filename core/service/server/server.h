#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/common/result.h"
#include "core/service/controller/controller.h"
#include "core/service/protocol/transport.h"
#include "core/service/protocol/wire.h"
#include "core/service/server/owner.h"

// The control protocol server: every connection gets status events and may send requests,
// each run on its own task against the Controller.
namespace kestrune::service {

// Runs each task on a thread of its own: an idle thread of the group when there is one, else a
// new one, so a task that blocks (a "start") never delays another. Idle threads end after a
// while. The group's destruction waits for every task and thread to end.
class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup();

  void spawn(std::function<void()> task);
  // Waits until every task spawned so far (and those they spawn) has ended.
  void wait();

 private:
  void work();

  std::mutex mu_;
  std::condition_variable ready_;    // a task was queued, or the group is ending
  std::condition_variable changed_;  // a task or a thread ended
  std::deque<std::function<void()>> queue_;
  std::size_t unfinished_ = 0;  // queued or running
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
  bool ending_ = false;
};

// The parameters a method may take, decoded from the request line by the reader as soon as the
// method is known (while the line is still in its buffer). Only "start" takes parameters.
struct Params {
  std::optional<Result<StartRequest>> start;
};

// One request's answer.
struct Reply {
  std::int64_t id = 0;
  ordered_json result;
  std::optional<ErrorBody> error;
};

// The most requests of one connection that run at a time; the connection's next line is read
// when one of them has ended.
inline constexpr int kRequestsInFlight = 8;

// Accepts connections until the listener fails or is closed (no error then). A failure that may
// pass (kAcceptLater) is logged once, through the controller's log, and accepting is tried again
// after a growing rest; the connections being served go on. Each accepted connection is
// identified at once and closed unless its user is within the connection limit. When Serve
// returns, every connection it served is closed and every task it started has ended.
Result<void> Serve(Listener& listener, Controller& controller);

// Serves one connection of the given client: on the calling thread until it first has nothing
// to read, then, where the connection can wait for input without a thread, on tasks of the group
// as input comes. ended runs once the connection is over and closed.
void serveConn(std::shared_ptr<Conn> conn, Controller& controller, Owner& own, Peer who,
               TaskGroup& tasks, std::function<void()> ended);

// Runs one request.
Reply handle(Controller& controller, Owner& own, const std::string& user, bool admin,
             std::int64_t id, const std::string& method, Params params);

// True when the caller must be refused: not elevated, the connection is not "disconnected",
// and the owner on record is another user.
bool othersTunnel(Controller& controller, Owner& own, const std::string& user, bool admin);

// True when the session may be shown to the caller: elevated, or the owner on record.
bool visible(Owner& own, const std::string& user, bool admin);

// The wire code and message of an error: those of the nearest coded error in its chain, else
// "START_FAILED" and its text.
std::pair<std::string, std::string> ErrorCode(const Error& error);

}  // namespace kestrune::service
