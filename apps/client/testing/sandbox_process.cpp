/*
 * Runs the sandbox as a child process and drives it through its standard streams: commands go in
 * as lines, and its log comes back as lines that tests wait for. The constructor returns only once
 * the log has named the listening port, from which baseUrl_ is built.
 */
#include "sandbox_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>
#include <stdexcept>

#include "test_support.h"

namespace kestrune::testing {

SandboxProcess::SandboxProcess(QStringList extraArguments) {
  QFile servers(serversFile());
  if (!servers.exists() && servers.open(QIODevice::WriteOnly)) servers.write("{\"servers\":[]}");
  servers.close();
  QStringList args{"--port",    "0",           "--ca-out",         caFile(),
                   "--servers", serversFile(), "--exit-with-stdin"};
  args.append(extraArguments);
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); });
  process_.start(KESTRUNE_SANDBOX, args);
  if (!process_.waitForStarted(5000)) throw std::runtime_error("sandbox did not start");
  QString port = waitForLog(QRegularExpression("listening on https://127\\.0\\.0\\.1:(\\d+)"));
  if (port.isEmpty()) throw std::runtime_error("sandbox did not listen");
  baseUrl_ = QUrl("https://127.0.0.1:" + port);
}

SandboxProcess::~SandboxProcess() {
  // With --exit-with-stdin, the end of input asks the sandbox to stop; terminate follows only if
  // it is still running after three seconds.
  process_.closeWriteChannel();
  if (!process_.waitForFinished(3000)) {
    process_.terminate();
    process_.waitForFinished(2000);
  }
}

QList<QSslCertificate> SandboxProcess::caCertificates() const {
  return QSslCertificate::fromPath(caFile(), QSsl::Pem);
}

// Keeps an unfinished last line for the next read: "ab\ncd" logs "ab" and leaves "cd" in partial_.
void SandboxProcess::readLines() {
  partial_ += process_.readAllStandardOutput();
  int nl;
  while ((nl = partial_.indexOf('\n')) >= 0) {
    log_.append(QString::fromUtf8(partial_.left(nl)));
    partial_.remove(0, nl + 1);
  }
}

// Each log line is examined once across calls, because scanned_ persists and moves past a match
// before returning. A later call therefore sees only lines after the last match, and a timeout
// gives an empty string.
QString SandboxProcess::waitForLog(const QRegularExpression& pattern, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    for (; scanned_ < log_.size(); ++scanned_) {
      QRegularExpressionMatch m = pattern.match(log_[scanned_]);
      if (m.hasMatch()) {
        ++scanned_;
        return m.lastCapturedIndex() >= 1 ? m.captured(1) : m.captured(0);
      }
    }
    if (deadline.hasExpired()) return {};
    process_.waitForReadyRead(50);
    readLines();
    QCoreApplication::processEvents();
  }
}

void SandboxProcess::command(const QByteArray& line) { process_.write(line + "\n"); }

// The login must be started before the grant, and the confirmation logged before the check that
// yields the token.
void signInByTelegram(SandboxProcess& sandbox, ApiClient& api, const QString& email) {
  TelegramLogin login = waitTask(api.startTelegram());
  sandbox.command(("grant-telegram " + email).toUtf8());
  sandbox.waitForLog(QRegularExpression("confirmed for " + QRegularExpression::escape(email)));
  api.token = waitTask(api.checkTelegram(login.secret))->sessionToken;
}

}  // namespace kestrune::testing
