#pragma once

#include <QList>
#include <optional>

#include "vpn/vpn_engine.h"

namespace kestrune::testing {

// The service as a test or a review screenshot wants it: the status it reports, how each start
// ends, and traffic counters that grow by a varying amount at each reading while connected.
class ControlledEngine : public VpnEngine {
 public:
  enum class Outcome { ok, startFailed, unavailable, notRunning };

  VpnStatus currentStatus;
  QList<Outcome> outcomes;      // one per start; ok when none is left
  bool connectOnStart = true;   // an accepted start reports "connected"
  bool reportOnStop = true;     // a stop reports "disconnected"
  int starts = 0;
  int stops = 0;
  QString lastSession;

  // Reports a status as the service would (to every listener).
  void report(const VpnStatus& status);
  void reportConnected(qint64 sinceMs, const QString& session);

  QCoro::Task<VpnStatus> current() override;
  QCoro::Task<> start(QString config, QString geoDirectory, QString name,
                      QString session) override;
  QCoro::Task<> stop() override;
  QCoro::Task<> forget() override;
  QCoro::Task<std::optional<TrafficCounters>> traffic() override;

 private:
  TrafficCounters counters_{52'000'000, 731'000'000};
  int readings_ = 0;
};

}  // namespace kestrune::testing
