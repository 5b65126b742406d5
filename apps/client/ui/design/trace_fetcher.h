#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroQmlTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslCertificate>
#include <QUrl>

#include "vpn/vpn_engine.h"

namespace kestrune::ui {

// Reads the trace text of the address card: through the tunnel when connected and the engine
// can, else with an HTTPS GET of the trace address (8-second limit). Any failure gives null.
class TraceFetcher : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
 public:
  TraceFetcher(VpnEngine& engine, QUrl traceUrl, QList<QSslCertificate> extraCa,
               QObject* parent = nullptr);

  // Resolves to the trace text or null.
  Q_INVOKABLE QCoro::QmlTask fetch(bool connected);

 private:
  QCoro::Task<QVariant> read(bool connected);

  VpnEngine& engine_;
  QUrl traceUrl_;
  QList<QSslCertificate> extraCa_;
  QNetworkAccessManager network_;
};

}  // namespace kestrune::ui
