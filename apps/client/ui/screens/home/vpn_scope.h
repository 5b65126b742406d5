#pragma once

#include <QCoro/QCoroQmlTask>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "latency_model.h"
#include "trace_fetcher.h"
#include "vpn_model.h"

class QQmlEngine;
class QJSEngine;

namespace kestrune {
class Services;
}

namespace kestrune::ui {

// The connection as the home and check screens see it, one per engine over the services that
// AppScope carries: the design module's views of the VPN and latency controllers and the
// address check, and what those views leave out (auto-connect, the first status query, the
// devices that came with a device-limit failure) with the operations the screens start.
class VpnScope : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(kestrune::ui::VpnModel* vpn READ vpn CONSTANT)
  Q_PROPERTY(kestrune::ui::LatencyModel* latency READ latency CONSTANT)
  Q_PROPERTY(kestrune::ui::TraceFetcher* trace READ trace CONSTANT)
  Q_PROPERTY(bool autoConnect READ autoConnect NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
  // The device limit of the failure's device list (0 when it has none).
  Q_PROPERTY(int deviceLimit READ deviceLimit NOTIFY changed)
  // [{id, name, current}] of the failure's device list.
  Q_PROPERTY(QVariantList limitDevices READ limitDevices NOTIFY changed)
 public:
  explicit VpnScope(Services& services, QObject* parent = nullptr);
  ~VpnScope() override;
  static VpnScope* create(QQmlEngine* engine, QJSEngine*);

  VpnModel* vpn() const { return vpn_.get(); }
  LatencyModel* latency() const { return latency_.get(); }
  TraceFetcher* trace() const { return trace_.get(); }
  bool autoConnect() const;
  bool ready() const;
  int deviceLimit() const;
  QVariantList limitDevices() const;

  // A connect attempt; its end shows through the controller (state, problem).
  Q_INVOKABLE void connect();
  Q_INVOKABLE void dismissProblem();
  // Each resolves to an outcome ({ok, value} or {ok: false, message}) and never fails.
  Q_INVOKABLE QCoro::QmlTask disconnectAsync();
  Q_INVOKABLE QCoro::QmlTask whenReady();
  Q_INVOKABLE QCoro::QmlTask reconnectIfKeysChangedAsync();
  // Value: the countries as the country picker reads them ({code, names, trialDays, featured}).
  Q_INVOKABLE QCoro::QmlTask countriesAsync();

 signals:
  void changed();

 private:
  Services& services_;
  std::unique_ptr<VpnModel> vpn_;
  std::unique_ptr<LatencyModel> latency_;
  std::unique_ptr<TraceFetcher> trace_;
};

}  // namespace kestrune::ui
