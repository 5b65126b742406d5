/*
 * Plays the VPN engine without a tunnel: start() and stop() record the call, then emit status
 * reports on later turns of the event loop, so callers meet them asynchronously.
 */
#include "fake_engine.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QTimer>

namespace kestrune::testing {
namespace {

// One turn of the event loop, as a report from another process would take.
QCoro::Task<> nextTurn() {
  QTimer turn;
  turn.setSingleShot(true);
  turn.start(0);
  co_await turn;
}

}  // namespace

void FakeEngine::report(VpnState state, std::optional<QString> session) {
  VpnStatus status;
  status.state = state;
  if (state == VpnState::connected) {
    status.since = QDateTime::currentDateTimeUtc();
    status.session = std::move(session);
  }
  emit this->status(status);
}

QCoro::Task<> FakeEngine::start(QString config, QString directory, QString name, QString session) {
  // Recorded before the first suspension, so a test can see the call before any status arrives.
  starts.append({name, session});
  co_await nextTurn();
  report(VpnState::connecting);
  if (holdStarts) {
    co_await gate_;
    // The released gate is used up; a fresh one makes the next held start wait again.
    gate_ = Deferred<>();
  }
  report(VpnState::connected, session);
}

QCoro::Task<> FakeEngine::stop() {
  ++stops;
  co_await nextTurn();
  report(VpnState::disconnecting);
  co_await nextTurn();
  report(VpnState::disconnected);
}

}  // namespace kestrune::testing
