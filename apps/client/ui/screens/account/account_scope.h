#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroQmlTask>
#include <QDateTime>
#include <QObject>
#include <QVariant>

class QQmlEngine;
class QJSEngine;

namespace kestrune {
class Services;
struct Devices;
}  // namespace kestrune

namespace kestrune::ui {

// What the account page needs beyond the controllers that AppScope carries: the account's
// devices (as plain rows), their removal (also from the home screen's device-limit card), the
// two connection preferences, the service's forgetting at sign-out, and dates in the
// language's own long and short forms.
class AccountScope : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool autoConnect READ autoConnect NOTIFY changed)
  Q_PROPERTY(bool blockAds READ blockAds NOTIFY changed)
 public:
  explicit AccountScope(Services& services, QObject* parent = nullptr);
  static AccountScope* create(QQmlEngine* engine, QJSEngine*);

  bool autoConnect() const;
  bool blockAds() const;

  // Each resolves to an outcome ({ok, value} or {ok: false, code, message}) and never fails.
  // Devices: {limit, devices: [{id, platform, model, addedAt, current}]}.
  Q_INVOKABLE QCoro::QmlTask devicesAsync();
  Q_INVOKABLE QCoro::QmlTask removeDeviceAsync(const QString& id);
  Q_INVOKABLE QCoro::QmlTask setAutoConnectAsync(bool value);
  Q_INVOKABLE QCoro::QmlTask setBlockAdsAsync(bool value);
  // The service drops what it keeps for this user; an unreachable service is no failure.
  Q_INVOKABLE QCoro::QmlTask forgetAsync();

  // "December 19, 2026" in the language (year, full month, day), in local time.
  Q_INVOKABLE static QString longDate(const QDateTime& moment, const QString& language);
  // "Dec 19, 2026" (abbreviated month).
  Q_INVOKABLE static QString shortDate(const QDateTime& moment, const QString& language);

  static QVariant devicesValue(const Devices& devices);

 signals:
  void changed();

 private:
  Services& services_;
};

}  // namespace kestrune::ui
