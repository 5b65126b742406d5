/*
 * Tracks the account session by keeping the stored token, the API client's token, the account
 * record and the status in step. init picks up a stored token; verifyCode and checkTelegram go on
 * through _signedIn, while signOut and the client's 401 callback end in _clear. startTrial and
 * redeemCode finish with refresh, so me_ is up to date before their task completes. The Async
 * methods wrap these same tasks with qmlOutcome for screens.
 */
#include "state/session_controller.h"

#include <QVariantList>
#include <QVariantMap>

namespace kestrune {

QVariantMap meMap(const AppMe& me, const QDateTime& now) {
  // Stays an invalid QVariant when there is no subscription, which is how the map carries null.
  QVariant subscription;
  if (me.subscription) {
    const AppSubscription& s = *me.subscription;
    subscription = QVariantMap{{"expiresAt", s.expiresAt},
                               {"kind", s.kind == AccessKind::paid ? "paid" : "trial"},
                               {"active", s.active},
                               {"daysLeft", s.daysLeft(now)}};
  }
  return QVariantMap{{"email", me.email ? QVariant(*me.email) : QVariant()},
                     {"telegram", me.telegram},
                     {"country", me.country ? QVariant(*me.country) : QVariant()},
                     {"trialAvailable", me.trialAvailable},
                     {"subscription", subscription}};
}

SessionController::SessionController(ApiClient& api, KeyValueStore& store, QObject* parent)
    : QObject(parent), api_(api), store_(store) {
  // Started, not awaited, by the request that got the 401.
  api_.onUnauthorized = [this] { _clear(); };
}

// The callback captures this, and the client is only borrowed, so it must not keep the callback
// once the controller is gone.
SessionController::~SessionController() { api_.onUnauthorized = nullptr; }

QString SessionController::statusName() const {
  switch (status_) {
    case SessionStatus::signedIn:
      return "signedIn";
    case SessionStatus::signedOut:
      return "signedOut";
    case SessionStatus::loading:
      break;
  }
  return "loading";
}

QVariant SessionController::meValue() const {
  if (!me_) return QVariant();
  return meMap(*me_, QDateTime::currentDateTime());
}

QCoro::Task<> SessionController::init() {
  std::optional<QString> token = co_await store_.read("session_token");
  if (!token) {
    status_ = SessionStatus::signedOut;
    emit changed();
    co_return;
  }
  api_.token = *token;
  // Set before the account request, so a failed me() still ends as signed in with an empty record;
  // listeners hear of it once, at the end.
  status_ = SessionStatus::signedIn;
  try {
    me_ = co_await api_.me();
  } catch (const ApiException&) {
    // Offline or rejected: the stored token stays in use (a 401 clears it on its own).
  }
  emit changed();
}

QCoro::Task<> SessionController::refresh() {
  // Fetched into a local first: if the request throws, me_ keeps the previous record and no signal
  // goes out.
  AppMe me = co_await api_.me();
  me_ = std::move(me);
  emit changed();
}

QCoro::Task<> SessionController::requestCode(QString email, QString language) {
  co_await api_.requestCode(email, language);
}

QCoro::Task<> SessionController::verifyCode(QString email, QString code, QString language) {
  Session session = co_await api_.verifyCode(email, code, language);
  co_await _signedIn(std::move(session));
}

QCoro::Task<TelegramLogin> SessionController::startTelegram() {
  co_return co_await api_.startTelegram();
}

QCoro::Task<bool> SessionController::checkTelegram(TelegramLogin login) {
  std::optional<Session> session = co_await api_.checkTelegram(login.secret);
  // No session means the login is still pending, and nothing in the controller has changed.
  if (!session) co_return false;
  co_await _signedIn(std::move(*session));
  co_return true;
}

// Shared end of both sign-in paths. The token has to be on the client before me(), which asks for
// the account it belongs to. The status turns to signedIn and listeners are told after the record
// has arrived, so they see both together.
QCoro::Task<> SessionController::_signedIn(Session session) {
  co_await store_.write("session_token", session.sessionToken);
  api_.token = session.sessionToken;
  AppMe me = co_await api_.me();
  me_ = std::move(me);
  status_ = SessionStatus::signedIn;
  emit changed();
}

QCoro::Task<> SessionController::signOut() {
  try {
    // Comes before _clear, which drops the token that identifies the session to the API.
    co_await api_.logout();
  } catch (...) {
    // The local sign-out happens whatever the API says.
  }
  co_await _clear();
}

// Removes both copies of the token first, then awaits onSignedOut, and only then resets the record
// and the status. Listeners therefore see signedOut after the callback has finished or failed.
// countryCache_ is kept, as it does not depend on the account.
QCoro::Task<> SessionController::_clear() {
  co_await store_.remove("session_token");
  api_.token.reset();
  if (onSignedOut) {
    try {
      co_await onSignedOut();
    } catch (...) {
      // The connection stays with the service; the local sign-out goes on.
    }
  }
  me_.reset();
  status_ = SessionStatus::signedOut;
  emit changed();
}

QCoro::Task<> SessionController::startTrial(QString country, QString language) {
  co_await api_.startTrial(country, language);
  co_await refresh();
}

QCoro::Task<RedeemedCode> SessionController::redeemCode(QString code) {
  RedeemedCode redeemed = co_await api_.redeemCode(code);
  co_await refresh();
  co_return redeemed;
}

QCoro::Task<QList<Country>> SessionController::countries() {
  // Tests whether a fetch has succeeded, not whether the list has entries, so an empty list is
  // cached too.
  if (!countryCache_) {
    QList<Country> fetched = co_await api_.countries();
    countryCache_ = std::move(fetched);
  }
  co_return QList<Country>(*countryCache_);
}

QCoro::QmlTask SessionController::initAsync() { return qmlOutcome(init(), errorText); }

QCoro::QmlTask SessionController::refreshAsync() { return qmlOutcome(refresh(), errorText); }

QCoro::QmlTask SessionController::signOutAsync() { return qmlOutcome(signOut(), errorText); }

QCoro::QmlTask SessionController::requestCodeAsync(const QString& email, const QString& language) {
  return qmlOutcome(requestCode(email, language), errorText);
}

QCoro::QmlTask SessionController::verifyCodeAsync(const QString& email, const QString& code,
                                                  const QString& language) {
  return qmlOutcome(verifyCode(email, code, language), errorText);
}

QCoro::QmlTask SessionController::startTrialAsync(const QString& country, const QString& language) {
  return qmlOutcome(startTrial(country, language), errorText);
}

QCoro::QmlTask SessionController::redeemCodeAsync(const QString& code) {
  // Turns the C++ result into a map that QML can read.
  return qmlOutcome(redeemCode(code), errorText, [](const RedeemedCode& r) {
    return QVariant(QVariantMap{{"days", r.days}, {"expiresAt", r.expiresAt}});
  });
}

QCoro::QmlTask SessionController::countriesAsync(const QString& language) {
  // The language is captured by value because this runs after the fetch. The cache holds countries
  // with all their names, so another language needs no new request.
  return qmlOutcome(countries(), errorText, [language](const QList<Country>& list) {
    QVariantList result;
    for (const Country& c : list) {
      result.append(QVariantMap{{"code", c.code},
                                {"name", c.name(language)},
                                {"trialDays", c.trialDays},
                                {"featured", c.featured}});
    }
    return QVariant(result);
  });
}

}  // namespace kestrune
