// The tunnel runner: one engine instance at a time, its traffic counters, and the probe.
#include "core/tunnel/runner.h"

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <chrono>
#include <cstdlib>
#include <future>

#include "core/common/quote.h"
#include "core/engine/config/config.h"
#include "core/engine/instance/instance.h"
#include "core/engine/stats/stats.h"
#include "core/tunnel/fd.h"
#include "core/tunnel/http_fetch.h"

#ifndef KESTRUNE_DEFAULT_PROBE_URL
// A build may define its own value; KESTRUNE_PROBE_URL still overrides either one at run time.
#define KESTRUNE_DEFAULT_PROBE_URL "https://www.gstatic.com/generate_204"
#endif

namespace kestrune::tunnel {
namespace {

using engine::instance::Instance;

// Used both to dial the probe and to name the traffic counters, so the configuration needs an
// outbound with exactly this tag.
constexpr const char* kProxyTag = "proxy";
constexpr std::size_t kProbeBodyLimit = 65536;

// An unset variable and an empty one look the same to callers.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The engine counts outbound traffic only when the configuration has statistics and a policy
// that asks for it; the configurations the service admits have neither, so both are added.
void countTraffic(engine::config::Config& config) {
  // If either section is present, the configuration is left as it is, and the counters then depend
  // on what it asks for.
  if (config.stats || config.policy) return;
  config.stats.emplace();
  config.policy = engine::config::PolicyConfig{true, true};
}

// Blocks the calling thread until the fetch ends, so the instance's executor must be run by other
// threads.
Result<void> fetchThroughServer(std::shared_ptr<Instance> instance, const std::string& url,
                                std::int64_t timeoutMilliseconds) {
  if (!instance) return Error("tunnel is not running");
  FetchOptions options;
  // Zero and negative values both give a limit of zero.
  options.timeout = std::chrono::milliseconds(timeoutMilliseconds > 0 ? timeoutMilliseconds : 0);
  options.bodyLimit = kProbeBodyLimit;
  options.caFile = env("KESTRUNE_CA_FILE");
  // The captured pointer keeps the instance object alive for as long as the fetch can dial, even
  // if the runner drops its own reference meanwhile.
  Dial dial = [instance](engine::Destination to) { return instance->dial(kProxyTag, to); };

  // Shared because the wait below can give up first; a late set_value then still writes to a live
  // promise.
  auto outcome = std::make_shared<std::promise<Result<FetchResult>>>();
  auto future = outcome->get_future();
  // Everything is passed as a parameter, not captured, because parameters are kept in the
  // coroutine frame and may outlive this function.
  auto run = [](Dial d, std::string u, FetchOptions o,
                std::shared_ptr<std::promise<Result<FetchResult>>> p) -> asio::awaitable<void> {
    auto r = co_await Fetch(std::move(d), std::move(u), std::move(o));
    p->set_value(std::move(r));
  };
  asio::co_spawn(asio::make_strand(instance->executor()), run(dial, url, options, outcome),
                 [](std::exception_ptr) {});
  // The fetch keeps its own deadline; this wait only guards against a connection that ignores
  // being closed.
  if (future.wait_for(options.timeout + std::chrono::seconds(2)) != std::future_status::ready) {
    // Reached two seconds after the fetch's own limit, so a 3000 ms probe returns after about 5000
    // ms at the latest. The wording matches the time-out error of Fetch.
    return Error("Get " + quote(url) + ": timed out");
  }
  Result<FetchResult> got = future.get();
  if (!got.ok()) return got.error();
  // A 204 or any other status below 400 counts as success.
  if (got->status >= 400) return Error(url + " answered " + std::to_string(got->status));
  return ok();
}

}  // namespace

// The environment is read on each call, so a change applies to the next probe.
std::string ProbeUrl() {
  std::string fromEnv = env("KESTRUNE_PROBE_URL");
  return fromEnv.empty() ? KESTRUNE_DEFAULT_PROBE_URL : fromEnv;
}

Runner::Runner() = default;

Runner::~Runner() { (void)Stop(); }

// Holds the lock throughout, so Stop and the counters wait for a start in progress. The previous
// instance is stopped before the new text is parsed, so a failed start leaves nothing running.
Result<void> Runner::Start(const std::string& config, int descriptor,
                           const std::string& assetDirectory) {
  std::lock_guard lock(lock_);
  (void)stopLocked();
  auto loaded = engine::config::load(config);  // its errors read "config: ..."
  if (!loaded.ok()) return loaded.error();
  countTraffic(*loaded);
  auto copy = DuplicateDescriptor(descriptor);
  if (!copy.ok()) return Error::wrap("tunnel descriptor: ", copy.error());
  tunCopy_ = *copy;
  // Each failure after the duplication must go through this: stopLocked returns early when there
  // is no instance and would never close the copy.
  const auto dropCopy = [this] {
    CloseDescriptor(tunCopy_);
    tunCopy_ = -1;
  };
  engine::instance::InstanceOptions options;
  options.tunDescriptor = tunCopy_;
  options.assetDirectory = assetDirectory;
  options.caFile = env("KESTRUNE_CA_FILE");
  auto created = Instance::create(std::move(*loaded), std::move(options));
  if (!created.ok()) {
    dropCopy();
    return created.error();
  }
  std::shared_ptr<Instance> instance = std::move(*created);
  // A failed start still needs a close, and it comes before the descriptor copy that the instance
  // was given is dropped.
  if (auto started = instance->start(); !started.ok()) {
    (void)instance->close();
    dropCopy();
    return started;
  }
  // Published only after a successful start, so running() never hands out a half-started instance.
  instance_ = std::move(instance);
  return ok();
}

Result<void> Runner::Stop() {
  std::lock_guard lock(lock_);
  return stopLocked();
}

// Closing an instance releases its stack and adapter; this checks that the adapter is gone.
Result<void> Runner::stopLocked() {
  if (!instance_) return ok();
  std::shared_ptr<Instance> instance = std::move(instance_);
  instance_.reset();
  // The name is read before the close because the presence check below needs it afterwards.
  std::string adapter = instance->adapter();
  Result<void> closed = instance->close();
  // Taken before tunCopy_ is reset. With a descriptor handed in, the adapter belongs to someone
  // else and may rightly outlive the stop.
  bool ownAdapter = tunCopy_ < 0;
  CloseDescriptor(tunCopy_);
  tunCopy_ = -1;
  // An error from the close takes precedence over the adapter check.
  if (closed.ok() && ownAdapter && !adapter.empty() && AdapterPresent(adapter)) {
    return Error("adapter " + quote(adapter) + " is still present after the stop");
  }
  return closed;
}

// Returns a counted reference so that callers work without the lock; a probe lasting seconds does
// not hold up Stop.
std::shared_ptr<Instance> Runner::running() const {
  std::lock_guard lock(lock_);
  return instance_;
}

Result<std::int64_t> Runner::Probe(std::int64_t timeoutMilliseconds) {
  auto start = std::chrono::steady_clock::now();
  if (auto r = fetchThroughServer(running(), ProbeUrl(), timeoutMilliseconds); !r.ok()) {
    return r.error();
  }
  return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count());
}

std::int64_t Runner::counter(const std::string& name) const {
  // This reference keeps the instance, and with it the raw stats pointers below, alive during the
  // read even if Stop runs at the same time.
  std::shared_ptr<Instance> instance = running();
  if (!instance) return 0;
  const engine::stats::Manager* stats = instance->stats();
  if (!stats) return 0;
  const engine::stats::Counter* c = stats->find(name);
  return c ? c->value() : 0;
}

// Reads the current instance's counter, so the total starts again from zero after a restart.
std::int64_t Runner::TrafficUp() const {
  return counter(engine::stats::outbound_uplink(kProxyTag));
}
std::int64_t Runner::TrafficDown() const {
  return counter(engine::stats::outbound_downlink(kProxyTag));
}

}  // namespace kestrune::tunnel
