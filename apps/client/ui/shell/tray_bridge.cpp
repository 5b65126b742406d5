/*
 * Keeps a tray host in step with the app over a method channel. Changes of the VPN, the session or
 * the language lead to one pass that builds a map and sends it if it differs from the last. In the
 * other direction a "toggle" call acts at once when signed in, or is remembered while the session
 * loads and carried out by a later pass.
 */
#include "tray_bridge.h"

#include <QQmlEngine>

#include "app_scope.h"
#include "l10n/l10n.h"
#include "services.h"

namespace kestrune {
namespace {

QString stateText(VpnState state, const AppLocalizations& texts) {
  switch (state) {
    case VpnState::connecting:
      return texts.statusConnecting();
    case VpnState::connected:
      return texts.statusConnected();
    case VpnState::disconnecting:
      return texts.statusDisconnecting();
    case VpnState::disconnected:
      break;
  }
  return texts.statusDisconnected();
}

}  // namespace

TrayBridge::TrayBridge(QObject* parent) : QObject(parent) {}

TrayBridge::TrayBridge(MethodChannel& channel, VpnController& vpn, SessionController& session,
                       L10n& l10n, QObject* parent)
    : QObject(parent) {
  start(channel, vpn, session, l10n);
}

TrayBridge::~TrayBridge() {
  // The handler captures this, so a channel that outlives the bridge must not keep it.
  if (channel_) channel_->setMethodCallHandler({});
}

void TrayBridge::componentComplete() {
  QQmlEngine* engine = qmlEngine(this);
  MethodChannel* channel = MethodChannel::of(engine, kTrayChannel);
  // Returning here leaves the pointers null and no signal connected, so the bridge stays idle.
  if (!channel) return;
  Services& services = AppScope::of(engine);
  start(*channel, services.vpn(), services.session(), services.l10n());
}

void TrayBridge::start(MethodChannel& channel, VpnController& vpn, SessionController& session,
                       L10n& l10n) {
  channel_ = &channel;
  vpn_ = &vpn;
  session_ = &session;
  l10n_ = &l10n;
  channel.setMethodCallHandler(
      [this](QString method, QVariant argument) { return _onCall(method, argument); });
  // One pass per change of either controller and per change of language.
  connect(&vpn, &VpnController::changed, this, &TrayBridge::_send);
  connect(&session, &SessionController::changed, this, &TrayBridge::_send);
  connect(&l10n, &L10n::languageChanged, this, &TrayBridge::_send);
  // The first map is what makes the host add its icon.
  _send();
}

QVariantMap TrayBridge::trayMap(const VpnController& vpn, SessionStatus session,
                                const AppLocalizations& texts) {
  const VpnState state = vpn.status().state;
  const QString title = stateText(state, texts);
  QString status = title;
  QString detail;
  if (state == VpnState::connected) {
    if (vpn.server()) {
      status += QStringLiteral(" · ") + vpn.server()->name;
      detail = vpn.server()->name;
    }
  } else if (state == VpnState::disconnected) {
    detail = texts.tapToConnect();
  }
  // A connection attempt can be stopped too, so connecting and a busy controller also offer the
  // disconnect action. With server Berlin connected, status is the connected text plus " ·
  // Berlin", while title stays without the name.
  const bool stops = state == VpnState::connected || state == VpnState::connecting || vpn.busy();
  return {
      {"status", status},
      {"title", title},
      {"detail", detail},
      {"action", stops ? texts.disconnect() : texts.connect()},
      {"show", texts.trayShow()},
      {"quit", texts.trayQuit()},
      {"tooltip", QStringLiteral("Kestrune · ") + status},
      {"connected", state == VpnState::connected},
      {"busy", state == VpnState::connecting || state == VpnState::disconnecting},
      {"signedIn", session == SessionStatus::signedIn},
  };
}

void TrayBridge::_send() {
  if (!channel_ || !vpn_ || !session_ || !l10n_) return;
  if (pendingToggle_ && session_->status() != SessionStatus::loading) {
    // Cleared before the toggle starts: the coroutine runs at once up to its first suspension, and
    // a change signalled from there re-enters this method, which must not toggle twice.
    pendingToggle_ = false;
    if (session_->status() == SessionStatus::signedIn) toggleWhenReady(vpn_);
  }
  QVariantMap map = trayMap(*vpn_, session_->status(), l10n_->texts());
  if (hasSent_ && map == lastSent_) return;
  lastSent_ = map;
  hasSent_ = true;
  // Neither the reply nor a failure matters: without a host the app works the same.
  channel_->invokeMethod(QStringLiteral("update"), map);
  emit sent();
}

// Static, with the pointer held in the coroutine's own frame, so it does not depend on the bridge
// while suspended. The controller may go during the wait, hence the second look at it.
QCoro::Task<> TrayBridge::toggleWhenReady(QPointer<VpnController> vpn) {
  try {
    co_await vpn->ready();
    if (vpn) co_await vpn->toggle();
  } catch (...) {
    // The controller records the problem for the home screen; the tray shows nothing itself.
  }
}

QCoro::Task<MethodReply> TrayBridge::_onCall(QString method, QVariant argument) {
  if (method != QLatin1String("toggle") || !session_ || !vpn_) co_return MethodReply::success();
  switch (session_->status()) {
    case SessionStatus::signedIn: {
      QPointer<VpnController> vpn = vpn_;
      co_await vpn->toggle();
      break;
    }
    case SessionStatus::loading:
      // A flag, not a count: two clicks while loading give one toggle. It is dropped if loading
      // ends signed out.
      pendingToggle_ = true;
      break;
    case SessionStatus::signedOut:
      break;
  }
  co_return MethodReply::success();
}

}  // namespace kestrune
