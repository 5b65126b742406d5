#pragma once

#include <QList>
#include <QString>

#include "deferred.h"
#include "vpn/vpn_engine.h"

namespace kestrune::testing {

// The service as the VPN controller sees it, in process: a start reports "connecting", waits
// until the test releases it, then reports "connected" with the session text; a stop reports
// "disconnecting" and then "disconnected".
class FakeEngine : public VpnEngine {
 public:
  struct Start {
    QString name, session;
  };
  QList<Start> starts;
  int stops = 0;
  bool holdStarts = false;

  // Lets a held start go on to "connected".
  void releaseStart() { gate_.resolve(); }

  QCoro::Task<VpnStatus> current() override { co_return VpnStatus::disconnectedStatus(); }
  QCoro::Task<> start(QString config, QString directory, QString name, QString session) override;
  QCoro::Task<> stop() override;
  QCoro::Task<> forget() override { co_return; }
  QCoro::Task<std::optional<TrafficCounters>> traffic() override { co_return std::nullopt; }

 private:
  void report(VpnState state, std::optional<QString> session = std::nullopt);
  Deferred<> gate_;
};

}  // namespace kestrune::testing
