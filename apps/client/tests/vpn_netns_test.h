#pragma once

#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "api/api_client.h"
#include "core/testing/netns.h"
#include "netns_programs.h"
#include "storage.h"

namespace kestrune {

// The app's connection path end to end, inside namespaces this test makes: the controller with
// the real API client against the sandbox provider, the real engine client starting the real
// bridge, the real service with its engine in a "client" namespace, and Debian's v2ray as the
// VMess server in an "internet" namespace. The same path through the kestrune program, run as a
// person runs it at a terminal.
class VpnNetnsTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void connectRestoreTrafficDisconnect();
  void automaticFallsBackToTheNextServer();
  void commandLineSession();

 private:
  std::unique_ptr<ApiClient> signIn(KeyValueStore& store, const QString& email);
  struct Run {
    int code = -1;  // -1 for a crash or no end in time
    QString out, err;
  };
  // Runs the kestrune program on the client's side with its own home folder `home`. Each
  // prompt it shows is answered with the next of `typed` (made when the prompt shows), and with
  // the end of the input once they are used up.
  Run kestrune(const QString& home, const QStringList& args,
               QList<std::function<QString()>> typed = {}, const QStringList& env = {});
  // The one-time code the sandbox writes to its log for `email`.
  QString codeFromLog(const QString& email);

  QTemporaryDir dir_;
  std::unique_ptr<testing::Netns> client_, internet_;
  testing::NetnsPrograms programs_;  // stopped before the namespaces go
  std::unique_ptr<testing::EnterNetns> inClient_;
  QProcess* sandbox_ = nullptr;
  QList<QUrl> sandboxUrls_;  // the base addresses, in order
  QByteArray page_;
};

}  // namespace kestrune
