#pragma once

#include <QObject>
#include <QVariant>
#include <functional>
#include <optional>

#include "api/api_client.h"
#include "app_scope_task.h"
#include "storage.h"

namespace kestrune {

// Whether the user is signed in to the account API, the account record, and the account
// actions that change it. Owns the stored "session_token" and the API client's bearer token.
class SessionController : public QObject {
  Q_OBJECT
  // "loading", "signedIn" or "signedOut".
  Q_PROPERTY(QString status READ statusName NOTIFY changed)
  Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY changed)
  // The account record as a map (null until fetched and after sign-out): "email", "telegram",
  // "country", "trialAvailable" and "subscription" (null, or "expiresAt", "kind" as "trial" or
  // "paid", "active", "daysLeft").
  Q_PROPERTY(QVariant me READ meValue NOTIFY changed)
 public:
  enum class SessionStatus { loading, signedIn, signedOut };
  Q_ENUM(SessionStatus)

  SessionController(ApiClient& api, KeyValueStore& store, QObject* parent = nullptr);
  ~SessionController() override;

  ApiClient& api() const { return api_; }
  // Run after the session was cleared (the VPN controller's forget); its failure is ignored.
  std::function<QCoro::Task<>()> onSignedOut;

  SessionStatus status() const { return status_; }
  const std::optional<AppMe>& me() const { return me_; }
  const std::optional<QList<Country>>& countryCache() const { return countryCache_; }

  QCoro::Task<> init();
  QCoro::Task<> refresh();
  QCoro::Task<> requestCode(QString email, QString language);
  QCoro::Task<> verifyCode(QString email, QString code, QString language);
  QCoro::Task<TelegramLogin> startTelegram();
  // False while the login waits for confirmation; true once it signed in.
  QCoro::Task<bool> checkTelegram(TelegramLogin login);
  QCoro::Task<> signOut();
  QCoro::Task<> startTrial(QString country, QString language);
  QCoro::Task<RedeemedCode> redeemCode(QString code);
  // Fetched once; a failed fetch caches nothing.
  QCoro::Task<QList<Country>> countries();

  // For screens: each resolves to an outcome (see qmlOutcome) and never fails.
  Q_INVOKABLE QCoro::QmlTask initAsync();
  Q_INVOKABLE QCoro::QmlTask refreshAsync();
  Q_INVOKABLE QCoro::QmlTask signOutAsync();
  Q_INVOKABLE QCoro::QmlTask requestCodeAsync(const QString& email, const QString& language);
  Q_INVOKABLE QCoro::QmlTask verifyCodeAsync(const QString& email, const QString& code,
                                             const QString& language);
  Q_INVOKABLE QCoro::QmlTask startTrialAsync(const QString& country, const QString& language);
  // Value: {"days", "expiresAt"}.
  Q_INVOKABLE QCoro::QmlTask redeemCodeAsync(const QString& code);
  // Value: [{"code", "name" in the language, "trialDays", "featured"}], in the API's order.
  Q_INVOKABLE QCoro::QmlTask countriesAsync(const QString& language);

  QString statusName() const;
  bool isSignedIn() const { return status_ == SessionStatus::signedIn; }
  QVariant meValue() const;

  ErrorText errorText;

 signals:
  void changed();

 private:
  QCoro::Task<> _signedIn(Session session);
  QCoro::Task<> _clear();

  ApiClient& api_;
  KeyValueStore& store_;
  SessionStatus status_ = SessionStatus::loading;
  std::optional<AppMe> me_;
  std::optional<QList<Country>> countryCache_;
};

using SessionStatus = SessionController::SessionStatus;

// The account record as screens read it.
QVariantMap meMap(const AppMe& me, const QDateTime& now);

}  // namespace kestrune
