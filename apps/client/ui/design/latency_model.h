#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QVariant>

#include "diagnostics/latency_controller.h"
#include "state/vpn_controller.h"

namespace kestrune::ui {

// The latency controller as screens see it: results are read from it on each notification.
class LatencyModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app around its latency controller")
  Q_PROPERTY(bool measuring READ measuring NOTIFY changed)
  // Location key -> milliseconds, or null for a location that could not be reached.
  Q_PROPERTY(QVariantMap results READ results NOTIFY changed)
 public:
  LatencyModel(LatencyController& latency, VpnController& vpn, QObject* parent = nullptr);

  bool measuring() const { return latency_.measuring(); }
  QVariantMap results() const;

  // Measures the locations of the VPN controller's server list; a failure is ignored.
  Q_INVOKABLE void measureLocations();

 signals:
  void changed();

 private:
  QCoro::Task<> measure();

  LatencyController& latency_;
  VpnController& vpn_;
};

}  // namespace kestrune::ui
