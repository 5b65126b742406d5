/*
 * Keeps an update offer only while the API's answer is newer than the running version. load()
 * belongs before the first check(), or an update dismissed in an earlier run shows as offered
 * again. required() and offered() are worked out from the offer at each read, so check() and
 * dismiss() only change the stored values and emit changed().
 */
#include "state/update_controller.h"

#include "config.h"

namespace kestrune {
namespace {

constexpr qint64 kCheckInterval = 6 * 60 * 60;  // seconds

}  // namespace

UpdateController::UpdateController(std::optional<QString> abi, ApiClient& api,
                                   std::optional<QString> platform, KeyValueStore& store,
                                   QObject* parent)
    : QObject(parent),
      currentVersion(QString::fromLatin1(kAppVersion)),
      platform(std::move(platform)),
      abi(std::move(abi)),
      api_(api),
      store_(store) {}

bool UpdateController::required() const {
  return offer_ && compareVersions(currentVersion, offer_->minVersion) < 0;
}

bool UpdateController::offered() const {
  // A required update is never also offered, so a dismissal can't hide it.
  return offer_ && !required() && offer_->version != dismissedVersion_;
}

std::optional<QUrl> UpdateController::downloadUrl() const {
  if (!offer_ || !offer_->downloadPath) return std::nullopt;
  return api_.resolve(*offer_->downloadPath);
}

QCoro::Task<> UpdateController::load() {
  dismissedVersion_ = co_await store_.read("update_dismissed");
}

QCoro::Task<> UpdateController::check(bool force) {
  if (!platform) co_return;
  // At 21599 seconds the check is skipped; at 21600 it asks.
  if (!force && lastChecked_ && lastChecked_->secsTo(now()) < kCheckInterval) co_return;
  std::optional<AppUpdate> answer;
  try {
    answer = co_await api_.update(abi);
  } catch (const ApiException&) {
    co_return;  // the next check is not held back
  }
  lastChecked_ = now();
  if (answer && compareVersions(answer->version, currentVersion) > 0) {
    offer_ = std::move(answer);
  } else {
    // Also drops an offer of the same version, whatever minimum it names.
    offer_.reset();
  }
  emit changed();
}

QCoro::Task<> UpdateController::dismiss() {
  if (!offer_) co_return;
  dismissedVersion_ = offer_->version;
  co_await store_.write("update_dismissed", *dismissedVersion_);
  emit changed();
}

QCoro::QmlTask UpdateController::checkAsync(bool force) {
  return qmlOutcome(check(force), errorText);
}

QCoro::QmlTask UpdateController::dismissAsync() { return qmlOutcome(dismiss(), errorText); }

}  // namespace kestrune
