/*
 * Passes on the latency controller's change signal and converts its results at each read.
 */
#include "latency_model.h"

namespace kestrune::ui {

LatencyModel::LatencyModel(LatencyController& latency, VpnController& vpn, QObject* parent)
    : QObject(parent), latency_(latency), vpn_(vpn) {
  connect(&latency_, &LatencyController::changed, this, &LatencyModel::changed);
}

QVariantMap LatencyModel::results() const {
  QVariantMap map;
  const auto& results = latency_.results();
  // A location without a value stays in the map as null.
  for (auto it = results.begin(); it != results.end(); ++it)
    map.insert(it.key(), it.value() ? QVariant(*it.value()) : QVariant::fromValue(nullptr));
  return map;
}

// The returned task is dropped; QCoro starts it at once and lets it run on unawaited.
void LatencyModel::measureLocations() { measure(); }

QCoro::Task<> LatencyModel::measure() {
  if (!vpn_.servers()) co_return;
  try {
    co_await latency_.measure(vpn_.servers()->locations());
  } catch (...) {
  }
}

}  // namespace kestrune::ui
