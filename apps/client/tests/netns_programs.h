#pragma once

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::testing {

// Why the programs of these tests cannot run here (no namespaces, or no v2ray, python3, curl or
// iptables), or "".
QString whyNetnsProgramsCannotRun();

// The programs a test runs inside the namespaces it made ("ip netns exec"), each with a
// minimal environment plus `env` (NAME=VALUE). They are stopped newest first when this goes
// (SIGTERM, then SIGKILL after ten seconds: the service removes its adapter on SIGTERM), and
// the kernel kills them should the test process end without that.
class NetnsPrograms {
 public:
  NetnsPrograms() = default;
  ~NetnsPrograms() { stopAll(); }
  NetnsPrograms(const NetnsPrograms&) = delete;
  NetnsPrograms& operator=(const NetnsPrograms&) = delete;

  // Starts argv inside the namespace; its output (stdout and stderr together) stays readable.
  QProcess* start(const std::string& ns, const QStringList& argv, const QStringList& env = {});
  // Runs argv inside the namespace to its end (a minute at most); its standard output.
  QByteArray exec(const std::string& ns, const QStringList& argv, int* exitCode = nullptr);
  void stopAll();

 private:
  std::vector<std::unique_ptr<QProcess>> processes_;
};

// Reads the process's output into `seen` until a line matches the pattern; its first group
// (the whole match without one), or "" when the process ended or the time ran out first.
QString waitForLine(QProcess& process, QByteArray& seen, const QRegularExpression& pattern,
                    int timeoutMs);

// The VMess server of these tests: Debian's v2ray in the "internet" namespace `ns` on
// 192.0.2.1:port (the internet's end of the wire) with a fresh user id, its own connections
// leaving from `sendThrough` when given. Gives the user id once it listens, "" otherwise.
QString startVmessServer(NetnsPrograms& programs, const std::string& ns, const QString& dir,
                         int port, const QString& sendThrough = {});
// The outbound of a server record that reaches that server as `user`.
QByteArray vmessOutbound(const QString& user, int port);

// `kestrune-vpn run` from `bin` in the namespace, listening on `socket`, with the probe URL
// the connection check of a fresh tunnel asks; "" once it has started, else what it printed.
QString startVpnService(NetnsPrograms& programs, const std::string& ns, const QString& bin,
                        const QString& socket, const QString& probeUrl, const QString& tmpDir);

}  // namespace kestrune::testing
