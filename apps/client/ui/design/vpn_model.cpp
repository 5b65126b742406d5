/*
 * Converts the VPN controller's state into values QML can read. The getters keep no copies, and
 * one change signal stands for all the properties. Where the controller has no value, they give
 * null, an empty string or an empty list. Loading the servers and reading the traffic are
 * coroutines that turn an exception into an ordinary result, so a screen has no failure to catch.
 */
#include "vpn_model.h"

#include "records_qml.h"

namespace kestrune::ui {

VpnModel::VpnModel(VpnController& controller, VpnEngine& engine, ErrorText errorText,
                   QObject* parent)
    : QObject(parent), vpn_(controller), engine_(engine), errorText_(std::move(errorText)) {
  connect(&vpn_, &VpnController::changed, this, &VpnModel::changed);
}

QString VpnModel::state() const { return vpnStateName(vpn_.status().state); }

QVariant VpnModel::since() const {
  const auto& since = vpn_.status().since;
  return since ? QVariant(*since) : QVariant();
}

QVariant VpnModel::location() const {
  return vpn_.location() ? QVariant(*vpn_.location()) : QVariant();
}

QVariant VpnModel::server() const {
  return vpn_.server() ? QVariant(locationToVariant(*vpn_.server())) : QVariant();
}

// Empty also while no server list is loaded; hasServers tells the two cases apart.
QVariantList VpnModel::locations() const {
  QVariantList list;
  if (!vpn_.servers()) return list;
  for (const AppServer& s : vpn_.servers()->locations()) list.append(locationToVariant(s));
  return list;
}

QVariantList VpnModel::comingSoon() const {
  QVariantList list;
  if (!vpn_.servers()) return list;
  for (const ComingSoonLocation& c : vpn_.servers()->comingSoon)
    list.append(comingSoonToVariant(c));
  return list;
}

QString VpnModel::problem() const {
  if (!vpn_.problem()) return {};
  // With no default branch, a compiler can warn when a new problem has no name here.
  switch (*vpn_.problem()) {
    case VpnProblem::deviceLimit:
      return "deviceLimit";
    case VpnProblem::noAccess:
      return "noAccess";
    case VpnProblem::network:
      return "network";
    case VpnProblem::other:
      return "other";
    case VpnProblem::noServers:
      return "noServers";
    case VpnProblem::serviceNotRunning:
      return "serviceNotRunning";
    case VpnProblem::unavailable:
      return "unavailable";
    case VpnProblem::connectFailed:
      return "connectFailed";
  }
  return {};
}

void VpnModel::toggle() { vpn_.toggle(); }

void VpnModel::chooseLocation(const QVariant& key) {
  // QML's null and undefined both become "no key" instead of an empty string.
  vpn_.chooseLocation(key.isNull() || !key.isValid() ? std::nullopt
                                                     : std::optional<QString>(key.toString()));
}

void VpnModel::toggleFavourite(const QString& key) { vpn_.toggleFavourite(key); }

QCoro::QmlTask VpnModel::loadServers() { return load(); }

QCoro::Task<QVariant> VpnModel::load() {
  QVariantMap outcome;
  try {
    // A list that is already there is not loaded again and counts as success.
    if (!vpn_.servers()) co_await vpn_.loadServers();
    outcome.insert("ok", true);
  } catch (...) {
    outcome.insert("ok", false);
    outcome.insert("message", errorText_ ? errorText_(std::current_exception()) : QString());
  }
  co_return QVariant(outcome);
}

QCoro::QmlTask VpnModel::traffic() { return readTraffic(); }

QCoro::Task<QVariant> VpnModel::readTraffic() {
  // Stays empty when the engine throws, so a failed read and missing counters both resolve to
  // null.
  std::optional<TrafficCounters> counters;
  try {
    counters = co_await engine_.traffic();
  } catch (...) {
  }
  if (!counters) co_return QVariant();
  co_return QVariant(QVariantMap{{"up", counters->up}, {"down", counters->down}});
}

}  // namespace kestrune::ui
