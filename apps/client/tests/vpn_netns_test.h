#pragma once

#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "api/api_client.h"
#include "core/testing/netns.h"
#include "storage.h"

namespace kestrune {

// The app's connection path end to end, inside namespaces this test makes: the controller with
// the real API client against the sandbox provider, the real engine client starting the real
// bridge, the real service with its engine in a "client" namespace, and Debian's v2ray as the
// VMess server in an "internet" namespace.
class VpnNetnsTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void connectRestoreTrafficDisconnect();
  void automaticFallsBackToTheNextServer();

 private:
  // Starts `argv` inside the namespace `ns`; the process is stopped at the end of the test.
  QProcess* startIn(const std::string& ns, QStringList argv, QStringList env = {});
  std::unique_ptr<ApiClient> signIn(KeyValueStore& store, const QString& email);
  QByteArray execIn(const std::string& ns, const QStringList& argv, int* exitCode = nullptr);

  QTemporaryDir dir_;
  std::unique_ptr<testing::Netns> client_, internet_;
  std::unique_ptr<testing::EnterNetns> inClient_;
  std::vector<std::unique_ptr<QProcess>> processes_;
  QProcess* sandbox_ = nullptr;
  QList<QUrl> sandboxUrls_;  // the base addresses, in order
  QByteArray page_;
};

}  // namespace kestrune
