#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantMap>

#include "method_channel.h"
#include "state/session_controller.h"
#include "state/vpn_controller.h"

namespace kestrune {

class AppLocalizations;
class L10n;

// The tray channel's name, shared by the host and the app.
inline const QString kTrayChannel = QStringLiteral("kestrune.client/tray");

// The app's end of the tray channel, invisible: it mirrors the VPN state, the chosen server and
// the sign-in state to the host's tray icon and menu ("update", in the language in effect) and
// carries out the menu's "toggle". The shell places one inside its window, so it lives as long
// as the app; in QML it finds the container through AppScope and the channel through the
// engine (a host that attached none leaves it idle: the app works the same without a tray).
class TrayBridge : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  // The last map sent with "update" (empty before the first).
  Q_PROPERTY(QVariantMap lastSent READ lastSent NOTIFY sent)
 public:
  explicit TrayBridge(QObject* parent = nullptr);
  // Outside QML: starts at once with these parts.
  TrayBridge(MethodChannel& channel, VpnController& vpn, SessionController& session, L10n& l10n,
             QObject* parent = nullptr);
  ~TrayBridge() override;

  void classBegin() override {}
  void componentComplete() override;

  const QVariantMap& lastSent() const { return lastSent_; }
  bool pendingToggle() const { return pendingToggle_; }

  // The "update" map for this state, in these texts.
  static QVariantMap trayMap(const VpnController& vpn, SessionStatus session,
                             const AppLocalizations& texts);

 signals:
  // A new map went out with "update".
  void sent();

 private:
  void start(MethodChannel& channel, VpnController& vpn, SessionController& session, L10n& l10n);
  void _send();
  QCoro::Task<MethodReply> _onCall(QString method, QVariant argument);
  static QCoro::Task<> toggleWhenReady(QPointer<VpnController> vpn);

  QPointer<MethodChannel> channel_;
  QPointer<VpnController> vpn_;
  QPointer<SessionController> session_;
  QPointer<L10n> l10n_;
  QVariantMap lastSent_;
  bool hasSent_ = false;
  bool pendingToggle_ = false;
};

}  // namespace kestrune
