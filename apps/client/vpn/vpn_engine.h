#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

#include "vpn/vpn_status.h"

namespace kestrune {

// Everything that starts, stops or observes a connection. `status` is the stream of every
// status the service reports.
class VpnEngine : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual QCoro::Task<VpnStatus> current() = 0;
  virtual QCoro::Task<> start(QString config, QString geoDirectory, QString name,
                              QString session) = 0;
  virtual QCoro::Task<> stop() = 0;
  virtual QCoro::Task<> forget() = 0;
  virtual QCoro::Task<std::optional<TrafficCounters>> traffic() = 0;
  virtual QCoro::Task<std::optional<QString>> traceThroughTunnel();

 signals:
  void status(const kestrune::VpnStatus& status);
};

}  // namespace kestrune
