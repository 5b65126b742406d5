/*
 * Plays the VPN service for tests: start and stop count their calls and, when the flags allow it,
 * announce the new state through report. The stored status also decides whether traffic gives
 * counters or nullopt.
 */
#include "controlled_engine.h"

#include <QDateTime>

namespace kestrune::testing {

void ControlledEngine::report(const VpnStatus& status) {
  // Stored before the signal, so a listener that calls current() from its slot gets the new
  // status.
  currentStatus = status;
  emit this->status(status);
}

void ControlledEngine::reportConnected(qint64 sinceMs, const QString& session) {
  VpnStatus s;
  s.state = VpnState::connected;
  s.since = QDateTime::fromMSecsSinceEpoch(sinceMs);
  s.session = session;
  report(s);
}

QCoro::Task<VpnStatus> ControlledEngine::current() { co_return VpnStatus(currentStatus); }

QCoro::Task<> ControlledEngine::start(QString, QString, QString, QString session) {
  // Counted before the outcome applies, so a start that throws also shows in starts and
  // lastSession.
  ++starts;
  lastSession = session;
  Outcome o = outcomes.isEmpty() ? Outcome::ok : outcomes.takeFirst();
  if (o == Outcome::startFailed) throw VpnStartFailed();
  if (o == Outcome::unavailable) throw VpnUnavailable("the service went away");
  if (o == Outcome::notRunning) throw VpnServiceNotRunning();
  if (connectOnStart) reportConnected(QDateTime::currentMSecsSinceEpoch(), session);
  co_return;
}

QCoro::Task<> ControlledEngine::stop() {
  ++stops;
  if (reportOnStop) report(VpnStatus::disconnectedStatus());
  co_return;
}

QCoro::Task<> ControlledEngine::forget() { co_return; }

QCoro::Task<std::optional<TrafficCounters>> ControlledEngine::traffic() {
  if (currentStatus.state != VpnState::connected) co_return std::nullopt;
  ++readings_;
  // The steps vary but repeat on each run: reading 1 adds 900,000 + 2 * 160,000 = 1,220,000 down
  // and 60,000 + 2 * 30,000 = 120,000 up.
  counters_.down += 900'000 + (readings_ * 7919 % 13) * 160'000;
  counters_.up += 60'000 + (readings_ * 104729 % 7) * 30'000;
  co_return TrafficCounters(counters_);
}

}  // namespace kestrune::testing
