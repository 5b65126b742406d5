/*
 * Gives QML the account page's data and actions by forwarding to the VPN controller in the
 * services. The two preferences are read straight from the controller, and its change signal is
 * passed on so that bindings read them again. The actions wrap the controller's tasks with
 * qmlOutcome and the session's error text; the device calls also turn their typed result into
 * plain rows. The date helpers are static and touch no service.
 */
#include "account_scope.h"

#include <QLocale>
#include <QQmlEngine>

#include "app_scope.h"
#include "services.h"

namespace kestrune::ui {
namespace {

// The order of day, month and year per language, as each writes a date in full.
QString datePattern(const QString& language, bool fullMonth) {
  const QString m = fullMonth ? "MMMM" : "MMM";
  if (language == "ru") return "d " + m + " yyyy г.";
  if (language == "hy") return "d " + m + ", yyyy թ.";
  if (language == "de") return "d. " + m + " yyyy";
  if (language == "fr") return "d " + m + " yyyy";
  // The quotes keep the d of "de" from being read as the day number.
  if (language == "es") return fullMonth ? "d 'de' MMMM 'de' yyyy" : "d MMM yyyy";
  return m + " d, yyyy";
}

QString formatDate(const QDateTime& moment, const QString& language, bool fullMonth) {
  if (!moment.isValid()) return QString();
  QLocale locale(language.isEmpty() ? QStringLiteral("en") : language);
  // The locale's name has a form like "ru_RU", so two letters select the pattern. The date is
  // taken after the change to local time, so a moment near midnight UTC can show the neighbouring
  // day.
  return locale.toString(moment.toLocalTime().date(), datePattern(locale.name().left(2), fullMonth));
}

}  // namespace

AccountScope::AccountScope(Services& services, QObject* parent)
    : QObject(parent), services_(services) {
  QObject::connect(&services_.vpn(), &VpnController::changed, this, &AccountScope::changed);
}

AccountScope* AccountScope::create(QQmlEngine* engine, QJSEngine*) {
  auto* scope = new AccountScope(AppScope::of(engine));
  // The scope has no parent, so the engine's garbage collector has to own it.
  QQmlEngine::setObjectOwnership(scope, QQmlEngine::JavaScriptOwnership);
  return scope;
}

bool AccountScope::autoConnect() const { return services_.vpn().autoConnect(); }
bool AccountScope::blockAds() const { return services_.vpn().blockAds(); }

QVariant AccountScope::devicesValue(const Devices& devices) {
  QVariantList rows;
  for (const Device& d : devices.devices) {
    rows.append(QVariantMap{{"id", d.id},
                            {"platform", d.platform.value_or(QString())},
                            {"model", d.model.value_or(QString())},
                            {"addedAt", d.addedAt},
                            {"current", d.current}});
  }
  return QVariantMap{{"limit", devices.limit}, {"devices", rows}};
}

QCoro::QmlTask AccountScope::devicesAsync() {
  return qmlOutcome(services_.vpn().devices(), services_.session().errorText, &devicesValue);
}

// A removal also yields a device list, so the page gets its new rows without a second fetch.
QCoro::QmlTask AccountScope::removeDeviceAsync(const QString& id) {
  return qmlOutcome(services_.vpn().removeDevice(id), services_.session().errorText,
                    &devicesValue);
}

QCoro::QmlTask AccountScope::setAutoConnectAsync(bool value) {
  return qmlOutcome(services_.vpn().setAutoConnect(value), services_.session().errorText);
}

QCoro::QmlTask AccountScope::setBlockAdsAsync(bool value) {
  return qmlOutcome(services_.vpn().setBlockAds(value), services_.session().errorText);
}

QCoro::QmlTask AccountScope::forgetAsync() {
  return qmlOutcome(services_.vpn().forget(), services_.session().errorText);
}

QString AccountScope::longDate(const QDateTime& moment, const QString& language) {
  return formatDate(moment, language, true);
}

QString AccountScope::shortDate(const QDateTime& moment, const QString& language) {
  return formatDate(moment, language, false);
}

}  // namespace kestrune::ui
