#include "trace_fetcher.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <memory>

namespace kestrune::ui {

TraceFetcher::TraceFetcher(VpnEngine& engine, QUrl traceUrl, QList<QSslCertificate> extraCa,
                           QObject* parent)
    : QObject(parent),
      engine_(engine),
      traceUrl_(std::move(traceUrl)),
      extraCa_(std::move(extraCa)) {}

QCoro::QmlTask TraceFetcher::fetch(bool connected) { return read(connected); }

QCoro::Task<QVariant> TraceFetcher::read(bool connected) {
  if (connected) {
    try {
      std::optional<QString> text = co_await engine_.traceThroughTunnel();
      if (text) co_return QVariant(*text);
    } catch (...) {
    }
  }
  QNetworkRequest request(traceUrl_);
  request.setTransferTimeout(8000);
  if (!extraCa_.isEmpty()) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(extraCa_);
    request.setSslConfiguration(ssl);
  }
  // The reply resumes this call from inside its own "finished": it may only go later, from
  // the event loop. A fetcher destroyed meanwhile takes the reply with it.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
      network_.get(request), [](QNetworkReply* r) { r->deleteLater(); });
  QPointer<QNetworkReply> alive(reply.get());
  co_await reply.get();
  if (!alive) {
    reply.release();
    co_return QVariant();
  }
  if (reply->error() != QNetworkReply::NoError) co_return QVariant();
  co_return QVariant(QString::fromUtf8(reply->readAll()));
}

}  // namespace kestrune::ui
