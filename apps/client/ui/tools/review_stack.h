#pragma once

#include <QTemporaryDir>
#include <memory>

#include "api/api_client.h"
#include "diagnostics/latency_controller.h"
#include "latency_model.h"
#include "state/vpn_controller.h"
#include "storage.h"
#include "trace_fetcher.h"
#include "vpn/geo_data.h"
#include "vpn/service_vpn_engine.h"
#include "vpn_model.h"

namespace kestrune::testing {
class SandboxProcess;
}

namespace kestrune::ui {

// One signed-in app for review screenshots: the real API client, VPN controller, latency
// controller and address check over the sandbox provider, with the scripted stand-in bridge
// playing the service (disconnected, or connected with moving traffic counters).
class ReviewStack {
 public:
  enum class Service { disconnected, connected };
  // `store` holds the preferences the controller starts from (favourites, recent locations).
  ReviewStack(testing::SandboxProcess& sandbox, Service service,
              const QHash<QString, QString>& store, const QUrl& traceUrl);
  ~ReviewStack();

  VpnModel& vpn() { return *vpnModel_; }
  LatencyModel& latency() { return *latencyModel_; }
  TraceFetcher& trace() { return *trace_; }
  ApiClient& api() { return *api_; }
  VpnController& controller() { return *vpn_; }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<ApiClient> api_;
  std::unique_ptr<ServiceVpnEngine> engine_;
  std::unique_ptr<GeoData> geo_;
  MemoryKeyValueStore store_;
  std::unique_ptr<VpnController> vpn_;
  LatencyController latencyController_;
  std::unique_ptr<VpnModel> vpnModel_;
  std::unique_ptr<LatencyModel> latencyModel_;
  std::unique_ptr<TraceFetcher> trace_;
};

}  // namespace kestrune::ui
