// The control server: accepting, serving each connection and running its requests.
#include "core/service/server/server.h"

#include <coroutine>
#include <exception>
#include <map>
#include <thread>

#include "core/common/control_names.h"
#include "core/service/protocol/framing.h"
#include "core/service/protocol/line_writer.h"
#include "core/service/server/accept_backoff.h"
#include "core/service/server/connection_limit.h"

namespace kestrune::service {
namespace {

// Sends one connection's status events. A status put while another is being written waits in a
// slot that holds one, a newer one replacing it (latest wins), so putting never waits. A writer
// task runs only while there is something to send: a connection with no news costs no thread.
class EventFeed : public std::enable_shared_from_this<EventFeed> {
 public:
  // Writes one event; false once the connection is gone.
  using Send = std::function<bool(Status)>;

  EventFeed(TaskGroup& tasks, Send send) : tasks_(tasks), send_(std::move(send)) {}

  void put(Status status) {
    {
      std::lock_guard lock(mu_);
      if (done_) return;
      slot_ = std::move(status);
      if (writing_) return;
      writing_ = true;
    }
    // Counted by the group before finish can return, so the group outlives the task.
    tasks_.spawn([self = shared_from_this()] { self->drain(); });
  }

  // Sends nothing more; waits for a write under way to end.
  void finish() {
    std::unique_lock lock(mu_);
    done_ = true;
    idle_.wait(lock, [&] { return !writing_; });
  }

 private:
  void drain() {
    std::unique_lock lock(mu_);
    while (slot_ && !done_) {
      Status status = std::move(*slot_);
      slot_.reset();
      lock.unlock();
      const bool sent = send_(std::move(status));
      lock.lock();
      if (!sent) done_ = true;
    }
    writing_ = false;
    idle_.notify_all();
  }

  TaskGroup& tasks_;
  Send send_;
  std::mutex mu_;
  std::condition_variable idle_;
  std::optional<Status> slot_;
  bool writing_ = false;
  bool done_ = false;
};

// Counts the requests of one connection still running.
class Pending {
 public:
  void add() {
    std::lock_guard lock(mu_);
    ++n_;
  }
  void done() {
    std::lock_guard lock(mu_);
    --n_;
    idle_.notify_all();
  }
  void wait() { waitBelow(1); }
  void waitBelow(int most) {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [&] { return n_ < most; });
  }

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  int n_ = 0;
};

// The connections being served, so that Serve can end them when it stops.
class LiveConns {
 public:
  void add(const std::shared_ptr<Conn>& conn) {
    std::lock_guard lock(mu_);
    conns_[conn.get()] = conn;
  }
  void remove(Conn* conn) {
    std::lock_guard lock(mu_);
    conns_.erase(conn);
    if (conns_.empty()) empty_.notify_all();
  }
  void closeAll() {
    std::lock_guard lock(mu_);
    for (auto& [ptr, conn] : conns_) conn->Close();
  }
  // Waits until every connection has been removed, those waiting for input without a thread
  // included.
  void awaitEmpty() {
    std::unique_lock lock(mu_);
    empty_.wait(lock, [&] { return conns_.empty(); });
  }

 private:
  std::mutex mu_;
  std::condition_variable empty_;
  std::map<Conn*, std::shared_ptr<Conn>> conns_;
};

// A coroutine that runs by itself: it starts at once and frees itself when it ends.
struct Detached {
  struct promise_type {
    Detached get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
};

// Suspends a coroutine until its connection has input, and resumes it on a task of the group;
// meanwhile it holds no thread. Gives false, without suspending, when the connection can't wait
// that way.
class InputReady {
 public:
  InputReady(Conn& conn, TaskGroup& tasks) : conn_(conn), tasks_(tasks) {}
  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> coroutine) {
    TaskGroup& tasks = tasks_;
    if (conn_.AwaitInput(
            [&tasks, coroutine] { tasks.spawn([coroutine] { coroutine.resume(); }); })) {
      return true;  // it may run again on another thread already: nothing here is touched
    }
    waited_ = false;
    return false;
  }
  bool await_resume() const noexcept { return waited_; }

 private:
  Conn& conn_;
  TaskGroup& tasks_;
  bool waited_ = true;
};

Reply failed(std::int64_t id, const std::string& code, std::string message) {
  return Reply{id, nullptr, ErrorBody{code, std::move(message)}};
}

}  // namespace

TaskGroup::~TaskGroup() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return unfinished_ == 0; });
  ending_ = true;
  ready_.notify_all();
  changed_.wait(lock, [&] { return threads_ == 0; });
}

void TaskGroup::spawn(std::function<void()> task) {
  std::unique_lock lock(mu_);
  queue_.push_back(std::move(task));
  ++unfinished_;
  if (idle_ >= queue_.size()) {
    ready_.notify_one();
    return;
  }
  ++threads_;
  try {
    std::thread([this] { work(); }).detach();
  } catch (const std::system_error&) {
    // No new thread to be had: a busy one takes the task when it is free.
    --threads_;
    if (threads_ == 0) {
      std::function<void()> now = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      now();
      lock.lock();
      if (--unfinished_ == 0) changed_.notify_all();
    }
  }
}

void TaskGroup::work() {
  constexpr auto kLinger = std::chrono::seconds(10);
  std::unique_lock lock(mu_);
  for (;;) {
    if (queue_.empty()) {
      if (ending_) break;
      ++idle_;
      bool woken = ready_.wait_for(lock, kLinger, [&] { return !queue_.empty() || ending_; });
      --idle_;
      if (!woken) break;
      continue;
    }
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // let go of what the task holds before counting it done
    lock.lock();
    if (--unfinished_ == 0) changed_.notify_all();
  }
  --threads_;
  changed_.notify_all();
}

void TaskGroup::wait() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return unfinished_ == 0; });
}

std::pair<std::string, std::string> ErrorCode(const Error& error) {
  if (const Error* coded = error.find_coded()) return {*coded->code(), coded->text()};
  return {kStartFailed, error.text()};
}

bool othersTunnel(Controller& controller, Owner& own, const std::string& user, bool admin) {
  if (admin) return false;
  const std::string state = controller.Status().State;
  if (state.empty() || state == kDisconnected) return false;
  std::lock_guard lock(own.mu);
  return !own.user.empty() && own.user != user;
}

bool visible(Owner& own, const std::string& user, bool admin) {
  if (admin) return true;
  std::lock_guard lock(own.mu);
  return own.user == user;
}

Reply handle(Controller& controller, Owner& own, const std::string& user, bool admin,
             std::int64_t id, const std::string& method, Params params) {
  if (method == control::kMethodStart) {
    if (othersTunnel(controller, own, user, admin))
      return failed(id, kStartFailed, kBlockingMessage);
    if (!params.start) params.start.emplace(Error("no params"));
    Result<StartRequest>& request = *params.start;
    if (!request) return failed(id, kBadRequest, "start: " + request.error().text());
    {
      std::lock_guard lock(own.mu);
      own.user = user;
    }
    const StartRequest& r = request.value();
    Result<void> started =
        controller.Start(Context::background(), r.Config, r.Name, r.Session, r.GeoIP, r.GeoSite);
    if (!started) {
      auto [code, message] = ErrorCode(started.error());
      return failed(id, code, std::move(message));
    }
    return Reply{id, nullptr, std::nullopt};
  }
  if (method == control::kMethodStop || method == control::kMethodForget) {
    if (othersTunnel(controller, own, user, admin))
      return failed(id, kStartFailed, kBlockingMessage);
    controller.Stop();
    return Reply{id, nullptr, std::nullopt};
  }
  if (method == control::kMethodStatus) {
    Status status = controller.Status();
    if (!visible(own, user, admin)) status.Session.reset();
    return Reply{id, StatusJson(status), std::nullopt};
  }
  if (method == control::kMethodTraffic) {
    std::optional<std::map<std::string, std::int64_t>> traffic = controller.Traffic();
    if (!traffic) return Reply{id, nullptr, std::nullopt};
    ordered_json counts = ordered_json::object();
    for (const auto& [key, value] : *traffic) counts[key] = value;  // the map keeps keys sorted
    return Reply{id, std::move(counts), std::nullopt};
  }
  return failed(id, kBadRequest, "no method " + method);
}

namespace {

// serveConn's body. The parameters are copies: the coroutine outlives its caller's frame.
Detached session(std::shared_ptr<Conn> conn, Controller& controller, Owner& own, Peer who,
                 TaskGroup& tasks, std::function<void()> ended) {
  const std::string user = who.User;
  const bool admin = who.Admin;

  auto out = std::make_shared<LineWriter>();
  out->Out = conn;
  // The controller may still be calling a callback it copied when the subscription is removed,
  // so the callback shares the feed rather than borrowing it.
  auto feed = std::make_shared<EventFeed>(tasks, [conn, out, &own, user, admin](Status status) {
    if (!visible(own, user, admin)) status.Session.reset();
    if (out->Write(EventLine(status))) return true;
    conn->Close();
    return false;
  });
  std::function<void()> unsubscribe =
      controller.Subscribe([feed](const Status& status) { feed->put(status); });
  feed->put(controller.Status());

  auto pending = std::make_shared<Pending>();
  bool blocking = false;  // the connection can't wait for input without a thread
  LineReader reader([&conn, &blocking](char* data, std::size_t size) {
    return blocking ? conn->Read(data, size) : conn->ReadNow(data, size);
  });
  for (;;) {
    std::optional<std::string_view> line = reader.Next();
    if (!line) {
      if (!reader.Waiting()) break;
      // Nothing to read yet: wait without a thread where the connection can.
      InputReady input(*conn, tasks);
      const bool waited = co_await input;
      if (!waited) blocking = true;
      continue;
    }
    std::optional<Request> req = DecodeRequest(*line);
    if (!req) {
      (void)out->Write(ResponseLine(0, nullptr, ErrorBody{kBadRequest, "not a request"}));
      break;
    }
    Params params;
    if (req->Method == control::kMethodStart && req->HasParams)
      params.start.emplace(DecodeStartRequest(*line));
    // Each request runs on a thread of its own: a client that sends faster than its requests
    // end waits here, with the line already read, for one of them to end.
    pending->waitBelow(kRequestsInFlight);
    pending->add();
    tasks.spawn([&controller, &own, out, pending, user, admin, req = std::move(*req),
                 params = std::move(params)]() mutable {
      Reply r = handle(controller, own, user, admin, req.ID, req.Method, std::move(params));
      (void)out->Write(ResponseLine(r.id, r.result, r.error));
      pending->done();
    });
  }

  // A client that ends its input after its last request (a half-close) still gets the answers
  // to what it asked.
  if (reader.Stopped() == LineReader::Stop::input) pending->wait();
  unsubscribe();
  conn->Close();
  feed->finish();
  ended();
}

}  // namespace

void serveConn(std::shared_ptr<Conn> conn, Controller& controller, Owner& own, Peer who,
               TaskGroup& tasks, std::function<void()> ended) {
  session(std::move(conn), controller, own, std::move(who), tasks, std::move(ended));
}

Result<void> Serve(Listener& listener, Controller& controller) {
  auto log = [&controller](const std::string& text) {
    if (controller.Log) controller.Log->Error(text);
  };
  Owner own;
  LiveConns live;
  ConnectionLimit limit;
  AcceptBackoff backoff;
  TaskGroup tasks;
  Result<void> result;
  for (;;) {
    Result<std::unique_ptr<Conn>> accepted = listener.Accept();
    if (!accepted) {
      if (accepted.error().code() != kAcceptLater) {
        result = accepted.error();
        break;
      }
      std::chrono::milliseconds rest = backoff.failed();
      if (backoff.firstFailure()) log("accepting connections paused: " + accepted.error().text());
      listener.Rest(rest);
      continue;
    }
    backoff.succeeded();
    if (!*accepted) break;  // closed: the orderly stop
    std::shared_ptr<Conn> conn = std::move(*accepted);

    // Who it is, known at once, so a user's connections are counted before they cost a thread.
    Result<Peer> who = listener.PeerOf ? listener.PeerOf(*conn) : PeerOf(*conn);
    if (!who) {
      conn->Close();
      continue;
    }
    ConnectionLimit::Decision admitted = limit.admit(who->User);
    if (!admitted.admitted) {
      if (admitted.report) {
        log("too many connections of user " + who->User + ": " + std::to_string(limit.limit()) +
            " open, " + std::to_string(admitted.refusedSince) + " more closed");
      }
      conn->Close();
      continue;
    }
    live.add(conn);
    tasks.spawn([&, conn, who = std::move(*who)] {
      serveConn(conn, controller, own, who, tasks, [&live, &limit, raw = conn.get(), who] {
        live.remove(raw);
        limit.release(who.User);
      });
    });
  }
  live.closeAll();
  live.awaitEmpty();
  tasks.wait();
  return result;
}

}  // namespace kestrune::service
