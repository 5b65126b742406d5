#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include "api/api_client.h"

namespace kestrune::testing {

// The sandbox provider, started on 127.0.0.1 with a fresh CA for one test.
class SandboxProcess {
 public:
  // Starts it and waits until it serves; QFAIL-style errors are thrown as std::runtime_error.
  explicit SandboxProcess(QStringList extraArguments = {});
  ~SandboxProcess();

  QUrl baseUrl() const { return baseUrl_; }
  QString caFile() const { return dir_.path() + "/ca.pem"; }
  QList<QSslCertificate> caCertificates() const;
  QString serversFile() const { return dir_.path() + "/servers.json"; }
  // Waits (running the event loop) for a log line matching the pattern; its first group.
  QString waitForLog(const QRegularExpression& pattern, int timeoutMs = 5000);
  void command(const QByteArray& line);
  const QStringList& log() const { return log_; }

 private:
  void readLines();

  QTemporaryDir dir_;
  QProcess process_;
  QUrl baseUrl_;
  QStringList log_;
  QByteArray partial_;
  int scanned_ = 0;
};

// Signs the client in to the account of `email` through a Telegram login the sandbox is told
// to confirm.
void signInByTelegram(SandboxProcess& sandbox, ApiClient& api, const QString& email);

}  // namespace kestrune::testing
