/*
 * Starts and stops real programs inside network namespaces for tests. NetnsPrograms owns the
 * long-running processes, while exec runs a single command to its end. The server helpers start a
 * program through it and return only when the program is ready or has failed to become so.
 */
#include "netns_programs.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

#include "core/testing/netns.h"
#include "device_identity.h"
#include "test_support.h"

namespace kestrune::testing {

// An empty result means the programs can run; otherwise it is the reason they cannot.
QString whyNetnsProgramsCannotRun() {
  if (auto why = NetnsUnavailable()) return QString::fromStdString(*why);
  for (const char* tool : {"v2ray", "python3", "curl", "iptables"}) {
    if (QStandardPaths::findExecutable(tool).isEmpty()) return QString("needs %1").arg(tool);
  }
  return {};
}

QProcess* NetnsPrograms::start(const std::string& ns, const QStringList& argv,
                               const QStringList& env) {
  auto process = std::make_unique<QProcess>();
  QProcessEnvironment environment;
  environment.insert("PATH", "/usr/sbin:/usr/bin:/sbin:/bin");
  // The environment is built from scratch, not inherited. Only the first "=" splits an entry, so
  // "A=b=c" sets A to "b=c".
  for (const QString& e : env) environment.insert(e.section('=', 0, 0), e.section('=', 1));
  process->setProcessEnvironment(environment);
  process->setProcessChannelMode(QProcess::MergedChannels);
  // Ends with the thread that started it, which lives as long as the test does.
  process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
  // "ip netns exec" enters the namespace and then becomes the program, so the process's id is
  // the program's own.
  process->start("ip", QStringList{"netns", "exec", QString::fromStdString(ns)} + argv);
  process->waitForStarted(5000);
  processes_.push_back(std::move(process));
  // The pointer stays owned by processes_ and is dangling after stopAll.
  return processes_.back().get();
}

QByteArray NetnsPrograms::exec(const std::string& ns, const QStringList& argv, int* exitCode) {
  QProcess process;
  process.start("ip", QStringList{"netns", "exec", QString::fromStdString(ns)} + argv);
  process.waitForFinished(60000);
  // A crashed program is reported as -1, apart from its own exit codes.
  if (exitCode) *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return process.readAllStandardOutput();
}

void NetnsPrograms::stopAll() {
  // Stops in reverse order of starting, so a program goes before those it was started on top of.
  for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
    QProcess& p = **it;
    if (p.state() == QProcess::NotRunning) continue;
    p.terminate();
    if (!p.waitForFinished(10000)) {
      p.kill();
      p.waitForFinished(2000);
    }
  }
  processes_.clear();
}

// Matches against all output gathered in seen, so text split over several reads is still found.
// Passing the same buffer again can match old output. The output is read before the state is
// checked, so a program's last words count even if it has ended.
QString waitForLine(QProcess& process, QByteArray& seen, const QRegularExpression& pattern,
                    int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    seen += process.readAll();
    QRegularExpressionMatch m = pattern.match(QString::fromUtf8(seen));
    if (m.hasMatch()) return m.lastCapturedIndex() >= 1 ? m.captured(1) : m.captured(0);
    if (deadline.hasExpired() || process.state() == QProcess::NotRunning) return {};
    process.waitForReadyRead(50);
  }
}

QString startVmessServer(NetnsPrograms& programs, const std::string& ns, const QString& dir,
                         int port, const QString& sendThrough) {
  const QString user = DeviceIdentity::newDeviceId();
  const QString through =
      sendThrough.isEmpty() ? QString() : QString(R"(,"sendThrough":"%1")").arg(sendThrough);
  const QString config = dir + QString("/v2ray-%1.json").arg(port);
  // The first arg fills %1 with the port; the two-argument call then fills %2 and %3 in one pass,
  // with %3 empty when no sendThrough is given.
  writeFile(config, QString(R"({"log":{"loglevel":"warning"},"inbounds":[{"protocol":"vmess",)"
                            R"("listen":"192.0.2.1","port":%1,"settings":{"clients":[{"id":"%2",)"
                            R"("alterId":0}]}}],"outbounds":[{"protocol":"freedom"%3}]})")
                        .arg(port)
                        .arg(user, through)
                        .toUtf8());
  programs.start(ns, {"v2ray", "-config", config});
  // Bash's /dev/tcp succeeds only once something accepts the connection. After 100 failed tries,
  // 100 ms apart, the result is empty, which here means failure.
  for (int k = 0; k < 100; ++k) {
    int rc = -1;
    programs.exec(ns, {"bash", "-c", QString("</dev/tcp/192.0.2.1/%1").arg(port)}, &rc);
    if (rc == 0) return user;
    QTest::qWait(100);
  }
  return {};
}

// The user must be the id startVmessServer returned for the same port, or the server will not
// accept the client.
QByteArray vmessOutbound(const QString& user, int port) {
  return QString(R"({"protocol":"vmess","settings":{"vnext":[{"address":"192.0.2.1","port":%1,)"
                 R"("users":[{"id":"%2","alterId":0,"security":"aes-128-gcm"}]}]},)"
                 R"("streamSettings":{"network":"tcp"}})")
      .arg(port)
      .arg(user)
      .toUtf8();
}

QString startVpnService(NetnsPrograms& programs, const std::string& ns, const QString& bin,
                        const QString& socket, const QString& probeUrl, const QString& tmpDir) {
  QProcess* service = programs.start(
      ns, {bin + "/kestrune-vpn", "run"},
      {"KESTRUNE_VPN_ADDRESS=" + socket, "KESTRUNE_PROBE_URL=" + probeUrl, "TMPDIR=" + tmpDir});
  QByteArray out;
  bool started =
      !waitForLine(*service, out, QRegularExpression("KestruneVPN.info\\(1\\): started"), 10000)
           .isEmpty();
  // Here an empty string means success; otherwise the caller gets the service's output to show as
  // the reason.
  return started ? QString() : QString::fromUtf8(out.isEmpty() ? "no output" : out);
}

}  // namespace kestrune::testing
