/*
 * Holds the seen flag in memory and mirrors it to a key-value store.
 */
#include "state/onboarding_controller.h"

namespace kestrune {

OnboardingController::OnboardingController(KeyValueStore& store, QObject* parent)
    : QObject(parent), store_(store) {}

QCoro::Task<> OnboardingController::load() {
  std::optional<QString> stored = co_await store_.read("intro_seen");
  seen_ = stored == QStringLiteral("1");
}

QCoro::Task<> OnboardingController::markSeen(bool quiet) {
  if (seen_) co_return;
  // Set before the awaited write, so a second call during the write returns early and stores
  // nothing twice.
  seen_ = true;
  if (!quiet) emit changed();
  co_await store_.write("intro_seen", "1");
}

QCoro::QmlTask OnboardingController::markSeenAsync(bool quiet) {
  return qmlOutcome(markSeen(quiet), errorText);
}

}  // namespace kestrune
