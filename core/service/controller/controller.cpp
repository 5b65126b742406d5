// The controller: bringing the connection up and down, its status, and following the network.
#include "core/service/controller/controller.h"

#include <filesystem>
#include <random>
#include <vector>

#include "core/common/quote.h"
#include "core/service/controller/list_files.h"
#include "core/service/vetting/vet.h"

namespace kestrune::service {
namespace {

constexpr Duration kDefaultProbeTimeout = std::chrono::seconds(10);
constexpr Duration kDefaultSettle = std::chrono::seconds(2);

Error startFailed(const std::string& message) { return CodedError(kStartFailed, message); }

// A default-constructed status has an empty State, so before the first Start it reads as
// disconnected, with no since and no session.
service::Status normalized(service::Status s) {
  if (s.State.empty()) return service::Status{kDisconnected, std::nullopt, std::nullopt};
  return s;
}

// Best effort: teardown also calls this with no directory recorded, and a failed removal is
// dropped.
void removeDirectory(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace

Error CodedError(const std::string& code, const std::string& message) {
  return Error::coded(code, message);
}

// Wakes the settle thread and joins it, waiting out a follow in progress, before the members it
// uses are destroyed. mu_ is released before the join because the thread needs it to see closing_
// and leave.
Controller::~Controller() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
    timer_.reset();
  }
  timerChanged_.notify_all();
  if (timerThread_.joinable()) timerThread_.join();
}

Result<void> Controller::Start(const Context& ctx, const std::string& config,
                               const std::string& name, const std::optional<std::string>& session,
                               const std::string& geoip, const std::string& geosite) {
  // Checked before op_ and before any status is set, so an empty config leaves a running
  // connection untouched.
  if (config.empty()) return CodedError(kBadRequest, "no config");
  // Held to the end: a Stop, another Start or a follow waits until this attempt is connected or
  // undone.
  std::lock_guard opLock(op_);
  set({kConnecting, std::nullopt, std::nullopt});
  teardown();

  auto request =
      std::make_shared<const StartRequest>(StartRequest{config, name, session, geoip, geosite});
  auto brought = up(ctx, *request);
  if (!brought) {
    error("connecting to " + quote(name) + " failed: " + brought.error().text());
    // up removes just its list directory; a started engine or a configured adapter is undone here,
    // before disconnected is published.
    teardown();
    set({kDisconnected, std::nullopt, std::nullopt});
    return brought.error();
  }
  auto since =
      std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
  {
    // running_ is set after up has succeeded, so NetworkChanged arms nothing until then. The whole
    // request is kept because follow brings the connection up from it again.
    std::lock_guard lock(mu_);
    running_ = request;
    iface_ = brought->iface;
    lists_ = brought->lists;
  }
  set({kConnected, since, session});
  info("connected through " + quote(brought->iface));
  return ok();
}

// Shared by Start and follow, which both hold op_. It sets no status and records nothing; the
// caller stores the returned interface and list directory.
Result<Controller::Up> Controller::up(const Context& ctx, const StartRequest& request) {
  auto physical = Network->DefaultInterface();
  if (!physical) return startFailed("No network: " + physical.error().text());
  if (physical->empty()) return startFailed("No network");

  // Vetting comes before writeLists, so a refused configuration leaves nothing on disk.
  auto vetted = Vet(ctx, request.Config, Adapter, *physical, Resolve);
  if (!vetted) return startFailed(vetted.error().text());

  auto dir = writeLists(request);
  if (!dir) return startFailed("Routing lists: " + dir.error().text());

  // From here on a failure leaves no list directory behind; the engine and the adapter
  // settings are the caller's teardown to undo.
  auto fail = [&](const std::string& message) {
    removeDirectory(*dir);
    return startFailed(message);
  };
  if (auto started = Engine->Start(*vetted, *dir); !started) {
    return fail("The tunnel didn't start: " + started.error().text());
  }
  if (auto configured = Network->Up(Adapter); !configured) {
    return fail("The network didn't take the tunnel: " + configured.error().text());
  }
  auto timeout = ProbeTimeout.count() == 0 ? kDefaultProbeTimeout : ProbeTimeout;
  if (auto probed = Engine->Probe(timeout); !probed) {
    return fail("The server didn't answer: " + probed.error().text());
  }
  return Up{*physical, *dir};
}

Result<std::string> Controller::writeLists(const StartRequest& request) {
  std::string root = ListsRoot;
  if (root.empty()) {
    std::error_code ec;
    root = std::filesystem::temp_directory_path(ec).string();
    if (ec) return Error(ec.message());
  }
  auto dir = makePrivateDirectory(root, "kestrune-lists-");
  if (!dir) return dir.error();
  // Pointers spare a copy of both lists. If the second file fails, the first goes with the
  // directory.
  for (const auto& [file, bytes] :
       {std::pair{"geoip.dat", &request.GeoIP}, std::pair{"geosite.dat", &request.GeoSite}}) {
    auto written = writePrivateFile((std::filesystem::path(*dir) / file).string(), *bytes);
    if (!written) {
      removeDirectory(*dir);
      return written.error();
    }
  }
  return dir;
}

void Controller::Stop() {
  std::lock_guard opLock(op_);
  bool idle;
  {
    // With op_ held no start is halfway, so the state here is either connected or disconnected.
    std::lock_guard lock(mu_);
    idle = normalized(status_).State == kDisconnected;
  }
  if (idle) {
    teardown();
    return;
  }
  set({kDisconnecting, std::nullopt, std::nullopt});
  teardown();
  set({kDisconnected, std::nullopt, std::nullopt});
  info("disconnected");
}

// Needs op_ held by the caller. The recorded connection and the armed timer are cleared first, so
// a notification arriving meanwhile finds running_ empty. A failing network or engine is logged
// and doesn't stop the rest; the lists go last, after the engine was told to stop.
void Controller::teardown() {
  std::string dir;
  {
    std::lock_guard lock(mu_);
    dir = lists_;
    running_.reset();
    iface_.clear();
    lists_.clear();
    timer_.reset();
  }
  timerChanged_.notify_all();
  if (auto down = Network->Down(Adapter); !down) {
    error("taking the network back: " + down.error().text());
  }
  if (auto stopped = Engine->Stop(); !stopped) {
    error("stopping the tunnel: " + stopped.error().text());
  }
  removeDirectory(dir);
}

service::Status Controller::Status() {
  std::lock_guard lock(mu_);
  return normalized(status_);
}

std::optional<std::map<std::string, std::int64_t>> Controller::Traffic() {
  {
    std::lock_guard lock(mu_);
    if (status_.State != kConnected) return std::nullopt;
  }
  auto [upBytes, downBytes] = Engine->Traffic();
  return std::map<std::string, std::int64_t>{{"down", downBytes}, {"up", upBytes}};
}

std::function<void()> Controller::Subscribe(Callback callback) {
  std::int64_t id;
  {
    std::lock_guard lock(mu_);
    id = next_++;
    subscribers_.emplace(id, std::move(callback));
  }
  // Captures this, so it must not be called once the controller is gone. A callback that set has
  // already copied may still run after the removal.
  return [this, id] {
    std::lock_guard lock(mu_);
    subscribers_.erase(id);
  };
}

// Callers hold op_, so statuses go out in order. Callbacks run from copies outside mu_, which lets
// them call Status or unsubscribe; calling Start or Stop from one would deadlock on op_.
void Controller::set(service::Status s) {
  std::vector<Callback> callbacks;
  {
    std::lock_guard lock(mu_);
    status_ = s;
    callbacks.reserve(subscribers_.size());
    for (const auto& [id, cb] : subscribers_) callbacks.push_back(cb);
  }
  for (const auto& cb : callbacks) cb(s);
}

void Controller::NetworkChanged() {
  {
    std::lock_guard lock(mu_);
    if (!running_ || closing_) return;
    if (!timerThread_.joinable()) timerThread_ = std::thread([this] { settleLoop(); });
    // Each call moves the deadline: with 2 seconds, notifications at 0 s and 1.5 s lead to one run
    // at 3.5 s.
    timer_ = std::chrono::steady_clock::now() + (Settle.count() == 0 ? kDefaultSettle : Settle);
  }
  timerChanged_.notify_all();
}

// Runs follow once the armed deadline has passed; a re-arm before then moves the deadline.
void Controller::settleLoop() {
  std::unique_lock lock(mu_);
  while (!closing_) {
    if (!timer_) {
      timerChanged_.wait(lock);
      continue;
    }
    auto deadline = *timer_;
    timerChanged_.wait_until(lock, deadline);
    // The wake-up may come from the deadline, a re-arm, a disarm by teardown or nothing at all;
    // follow runs when a deadline is still armed and has passed.
    if (closing_ || !timer_ || *timer_ > std::chrono::steady_clock::now()) continue;
    timer_.reset();  // fired
    // follow takes op_ and then mu_, so mu_ must be free here. A notification during follow arms
    // timer_ again and gets its own run.
    lock.unlock();
    follow();
    lock.lock();
  }
}

void Controller::follow() {
  std::lock_guard opLock(op_);
  std::shared_ptr<const StartRequest> request;
  std::string oldIface, oldLists;
  {
    std::lock_guard lock(mu_);
    request = running_;
    oldIface = iface_;
    oldLists = lists_;
  }
  if (!request) return;
  auto physical = Network->DefaultInterface();
  // A missing default interface, like an unchanged one, leaves the connection as it is.
  if (!physical || physical->empty() || *physical == oldIface) return;
  info("the network moved from " + quote(oldIface) + " to " + quote(*physical));
  // Republished after the move, so since and session stay those of the original start.
  service::Status remembered = Status();

  auto brought = up(Context::background(), *request);
  if (!brought) {
    error("following the network: " + brought.error().text());
    // lists_ still names the old directory, which teardown removes; up has already removed its
    // own.
    teardown();
    set({kDisconnected, std::nullopt, std::nullopt});
    return;
  }
  removeDirectory(oldLists);
  {
    std::lock_guard lock(mu_);
    iface_ = brought->iface;
    lists_ = brought->lists;
  }
  set(remembered);
}

Controller::Clock::time_point Controller::now() { return Now ? Now() : Clock::now(); }

void Controller::error(const std::string& text) {
  if (Log) Log->Error(text);
}

void Controller::info(const std::string& text) {
  if (Log) Log->Info(text);
}

}  // namespace kestrune::service
