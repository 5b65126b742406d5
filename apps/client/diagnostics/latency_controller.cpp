/*
 * Probes the given servers side by side and stores a connect time, or none, under each location
 * key. Calls made during a run, or within the pause after a successful one, return without
 * probing.
 */
#include "diagnostics/latency_controller.h"

#include "diagnostics/server_check.h"

namespace kestrune {
namespace {

QCoro::Task<> measureOne(std::optional<ServerEndpoint> endpoint, std::chrono::milliseconds timeout,
                         std::optional<int>* slot) {
  // Without an endpoint the slot stays empty, and the location still counts as measured.
  if (endpoint) *slot = co_await tcpLatency(*endpoint, timeout);
}

}  // namespace

QCoro::Task<> LatencyController::measure(QList<AppServer> servers) {
  if (measuring_) co_return;
  if (lastMeasured_ && lastMeasured_->msecsTo(QDateTime::currentDateTime()) < pause.count()) {
    co_return;
  }
  measuring_ = true;
  emit changed();
  std::exception_ptr failure;
  try {
    std::vector<QString> keys;
    std::vector<std::optional<ServerEndpoint>> endpoints;
    for (const AppServer& s : servers) {
      keys.push_back(s.locationKey());
      endpoints.push_back(s.endpoint());
    }
    // Has its full size from the start, because the running tasks hold pointers to its elements.
    std::vector<std::optional<int>> values(servers.size());
    std::vector<QCoro::Task<>> running;
    for (size_t i = 0; i < endpoints.size(); ++i) {
      running.push_back(measureOne(endpoints[i], probeTimeout, &values[i]));
    }
    for (auto& task : running) co_await task;
    for (size_t i = 0; i < keys.size(); ++i) results_.insert(keys[i], values[i]);
    // Set only on success, so a failed run may be repeated without the pause.
    lastMeasured_ = QDateTime::currentDateTime();
  } catch (...) {
    failure = std::current_exception();
  }
  measuring_ = false;
  emit changed();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kestrune
