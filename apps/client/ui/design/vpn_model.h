#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroQmlTask>
#include <QObject>
#include <QVariant>
#include <exception>
#include <functional>

#include "state/vpn_controller.h"

namespace kestrune::ui {

// The VPN controller as screens see it: every property reads the controller at the moment it
// is asked and is re-read on each of its notifications; actions go straight to it.
class VpnModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app around its VPN controller")
  Q_PROPERTY(QString state READ state NOTIFY changed)
  Q_PROPERTY(QVariant since READ since NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QVariant location READ location NOTIFY changed)
  Q_PROPERTY(QStringList favourites READ favourites NOTIFY changed)
  Q_PROPERTY(QStringList recent READ recent NOTIFY changed)
  Q_PROPERTY(QVariant server READ server NOTIFY changed)
  Q_PROPERTY(bool hasServers READ hasServers NOTIFY changed)
  Q_PROPERTY(QVariantList locations READ locations NOTIFY changed)
  Q_PROPERTY(QVariantList comingSoon READ comingSoon NOTIFY changed)
  Q_PROPERTY(QString problem READ problem NOTIFY changed)
  Q_PROPERTY(bool adsBlocked READ adsBlocked NOTIFY changed)
  Q_PROPERTY(bool directRouting READ directRouting NOTIFY changed)
 public:
  // `errorText` turns a failed load into the user's text.
  using ErrorText = std::function<QString(std::exception_ptr)>;
  VpnModel(VpnController& controller, VpnEngine& engine, ErrorText errorText = {},
           QObject* parent = nullptr);

  QString state() const;
  QVariant since() const;
  bool busy() const { return vpn_.busy(); }
  QVariant location() const;
  QStringList favourites() const { return vpn_.favourites(); }
  QStringList recent() const { return vpn_.recent(); }
  QVariant server() const;
  bool hasServers() const { return vpn_.servers().has_value(); }
  QVariantList locations() const;
  QVariantList comingSoon() const;
  QString problem() const;
  bool adsBlocked() const { return vpn_.adsBlocked(); }
  bool directRouting() const { return !vpn_.directRules().isEmpty(); }

  Q_INVOKABLE void toggle();
  Q_INVOKABLE void chooseLocation(const QVariant& key);
  Q_INVOKABLE void toggleFavourite(const QString& key);
  Q_INVOKABLE bool isFavourite(const QString& key) const { return vpn_.isFavourite(key); }
  // Resolves to {ok: true} once the server list is there, or {ok: false, message}.
  Q_INVOKABLE QCoro::QmlTask loadServers();
  // Resolves to {up, down} in bytes, or null while the service reports none.
  Q_INVOKABLE QCoro::QmlTask traffic();

  VpnController& controller() { return vpn_; }
  VpnEngine& engine() { return engine_; }

 signals:
  void changed();

 private:
  QCoro::Task<QVariant> load();
  QCoro::Task<QVariant> readTraffic();

  VpnController& vpn_;
  VpnEngine& engine_;
  ErrorText errorText_;
};

}  // namespace kestrune::ui
