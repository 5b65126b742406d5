#pragma once

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslCertificate>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

#include "api/api_exception.h"
#include "api/records.h"
#include "device_identity.h"

namespace kestrune {

// A failure of the HTTP client that is not a network failure (for example an unsupported
// scheme): it ends the call at once instead of trying the next address.
class HttpClientError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one client of the account API: failover across the base addresses, device headers,
// bearer token, time limit for the response head.
class ApiClient : public QObject {
  Q_OBJECT
 public:
  ApiClient(QList<QUrl> baseUris, DeviceIdentity identity,
            QList<QSslCertificate> extraCaCertificates = {},
            std::chrono::milliseconds timeout = std::chrono::seconds(15),
            QObject* parent = nullptr);

  const QList<QUrl> baseUris;
  const DeviceIdentity identity;
  std::chrono::milliseconds timeout;
  std::optional<QString> token;
  std::function<void()> onUnauthorized;

  int activeIndex() const { return activeIndex_; }
  QUrl resolve(const QString& path) const;

  QCoro::Task<AppServers> servers();
  QCoro::Task<AppMe> me();
  QCoro::Task<std::optional<AppUpdate>> update(std::optional<QString> abi = std::nullopt);
  QCoro::Task<QString> webLoginToken();
  QCoro::Task<Referral> referral();
  QCoro::Task<Devices> devices();
  QCoro::Task<Devices> removeDevice(QString id);
  QCoro::Task<QList<Country>> countries();
  QCoro::Task<AppSubscription> startTrial(QString country, QString language);
  QCoro::Task<TelegramLogin> startTelegram();
  QCoro::Task<std::optional<Session>> checkTelegram(QString secret);
  QCoro::Task<> requestCode(QString email, QString language);
  QCoro::Task<Session> verifyCode(QString email, QString code, QString language);
  QCoro::Task<> logout();
  QCoro::Task<RedeemedCode> redeemCode(QString code);
  QCoro::Task<> sendReport(Json report);
  QCoro::Task<bool> writeToSupport(QString text, QString language);

  // One call: none for an empty 2xx body, else the parsed JSON; ApiException for an error
  // status or when no address could be reached.
  QCoro::Task<std::optional<Json>> send(QByteArray method, QString path,
                                        std::optional<Json> body = std::nullopt);

 private:
  QNetworkAccessManager* client_;
  QList<QSslCertificate> extraCa_;
  int activeIndex_ = 0;
};

}  // namespace kestrune
