#pragma once

#include <QHash>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "controlled_engine.h"
#include "http_double.h"
#include "services.h"

namespace kestrune::testing {

class SandboxProcess;

// The account API as the home and check screens need it, answering from fields a test sets:
// the account record, the server list (or an error for it), countries, trial start, devices,
// reports and the address trace. Every request is kept in `requests` of `http`.
struct FakeProvider {
  FakeProvider();
  QUrl baseUrl() const;

  QByteArray me;                 // the account record; empty: 503
  QByteArray servers;            // the server list
  QByteArray serversError;       // when set, the server list fails with this body (status 403)
  QByteArray countries;
  QByteArray devices;            // {"limit", "devices"} as the devices calls answer
  QByteArray removeError;        // when set, a device removal fails with this body (status 500)
  QByteArray trialError;         // when set, the trial start fails with this body (status 409)
  QByteArray trialMe;            // the account record after a successful trial start
  QList<QByteArray> reports;
  HttpDouble http;
};

// An account record: "trial" or "paid", active or not, with days left.
QByteArray accountJson(const QString& kind, bool active, double daysLeft, bool trialAvailable = false);
QByteArray noAccessAccountJson(bool trialAvailable);
// A server list of locations (name, country code, port) in the API's form.
struct TestLocation {
  QString name;
  QString countryCode;
  int port;
  QString protocol = "reality";
  bool tls = true;  // a TLS server name (the check's probe makes a handshake)
};
QByteArray serversJson(const QList<TestLocation>& locations,
                       const QStringList& direct = {"geoip:private"});
QByteArray countriesJson();
QByteArray devicesJson(int limit, int count);

// A loopback server that drops every connection: a TLS handshake with it fails at once (a
// server "blocked by the network" for the check, without waiting for a time-out).
struct DroppingServer {
  DroppingServer();
  int port() const { return server.serverPort(); }
  QTcpServer server;
};

// Signs a new account in at the sandbox (the one-time code from its log), with a trial for
// Germany when `withTrial`; gives the session token.
QString sandboxAccount(SandboxProcess& sandbox, const QString& email, bool withTrial);

// The screens in a fresh engine over the real service container: an API (the fake provider or
// the sandbox), the controlled engine for the service, and a window whose navigator starts
// with the given page ("HomeScreen" or "CheckScreen").
struct ScreenRig {
  struct Options {
    QUrl api;
    QList<QSslCertificate> ca;
    QHash<QString, QString> stored;
    VpnStatus status;  // what the service reports at start
    QString page = "HomeScreen";
    QUrl traceUrl;
    bool autoConnectOff = true;
  };
  explicit ScreenRig(Options options);
  ~ScreenRig();

  QTemporaryDir dir;
  ControlledEngine* engine = nullptr;  // owned by the container
  QList<QUrl> opened;
  std::unique_ptr<QQmlEngine> qml = std::make_unique<QQmlEngine>();
  std::unique_ptr<Services> services;
  std::unique_ptr<QQuickWindow> window;

  QQuickItem* page() const;
  QQuickItem* find(const QString& objectName) const;
  QObject* findObject(const QString& objectName) const;
  // The page on top of the navigator.
  QQuickItem* top() const;
};

// Presses an item with the mouse at its centre.
void click(QQuickWindow* window, QQuickItem* item);
// Whether an item and its ancestors are visible.
bool shown(QQuickItem* item);

}  // namespace kestrune::testing
