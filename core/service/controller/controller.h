#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/common/context.h"
#include "core/common/control_names.h"
#include "core/common/result.h"
#include "core/service/interfaces.h"
#include "core/service/protocol/requests.h"
#include "core/service/protocol/status.h"

namespace kestrune::service {

inline constexpr const char* kStartFailed = control::kErrorStartFailed;
inline constexpr const char* kBadRequest = control::kErrorBadRequest;

// An error that carries a wire code; its text is the message alone.
Error CodedError(const std::string& code, const std::string& message);

// Owns the one VPN connection of the machine: brings it up in a fixed order, tears it down,
// publishes every status change and follows the machine's default interface.
//
// Lock order: op_ before mu_; mu_ is never held while calling the engine, the network, the
// resolver, the logger or a subscriber.
class Controller {
 public:
  using Callback = std::function<void(const service::Status&)>;
  using Clock = std::chrono::system_clock;

  Controller() = default;
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Injected parts; set before the first call.
  std::shared_ptr<service::Engine> Engine;
  std::shared_ptr<service::Network> Network;
  service::Resolver Resolve;
  std::shared_ptr<service::Logger> Log;
  std::string Adapter;
  Duration ProbeTimeout{0};  // 0: 10 seconds
  Duration Settle{0};        // 0: 2 seconds
  std::string ListsRoot;     // empty: the process's temporary directory
  std::function<Clock::time_point()> Now;

  Result<void> Start(const Context& ctx, const std::string& config, const std::string& name,
                     const std::optional<std::string>& session, const std::string& geoip,
                     const std::string& geosite);
  void Stop();
  service::Status Status();
  // {"down", "up"} byte counts while connected; nothing in every other state.
  std::optional<std::map<std::string, std::int64_t>> Traffic();
  // Registers a callback for every new status; gives the function that removes it.
  std::function<void()> Subscribe(Callback callback);
  // Arms the settle timer; call on every network change notification.
  void NetworkChanged();

 private:
  struct Up {
    std::string iface;
    std::string lists;
  };

  Result<Up> up(const Context& ctx, const StartRequest& request);
  Result<std::string> writeLists(const StartRequest& request);
  void teardown();
  void follow();
  void set(service::Status status);
  Clock::time_point now();
  void error(const std::string& text);
  void info(const std::string& text);
  void settleLoop();

  std::mutex op_;
  std::mutex mu_;
  service::Status status_;
  std::shared_ptr<const StartRequest> running_;
  std::string iface_;
  std::string lists_;
  std::map<std::int64_t, Callback> subscribers_;
  std::int64_t next_ = 0;

  // The settle timer: one worker thread, started on first use, that runs follow when the armed
  // deadline passes. Guarded by mu_.
  std::optional<std::chrono::steady_clock::time_point> timer_;
  std::condition_variable timerChanged_;
  std::thread timerThread_;
  bool closing_ = false;
};

}  // namespace kestrune::service
