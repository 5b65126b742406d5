#pragma once

#include <QTextStream>
#include <chrono>
#include <functional>
#include <optional>

#include "cli/cli_args.h"
#include "services.h"

namespace kestrune::cli {

// Where the front end talks to the user.
struct Io {
  QTextStream& out;  // results
  QTextStream& err;  // prompts, progress and the one line of a failure
  std::function<std::optional<QString>()> readLine;  // none at the end of the input
};

// A command-line front end on the app's service container. Every failure ends as one line in
// the user's language and an exit code.
class Cli {
 public:
  Cli(Services& services, Io io);

  QCoro::Task<int> run(Invocation invocation);

  std::chrono::milliseconds telegramPoll = std::chrono::seconds(2);
  // How long connect and disconnect wait for the service's report.
  std::chrono::milliseconds stateWait = std::chrono::seconds(60);

 private:
  QCoro::Task<int> login(Invocation inv);
  QCoro::Task<int> loginByCode(QString email);
  QCoro::Task<int> loginByTelegram();
  QCoro::Task<int> logout();
  QCoro::Task<int> status(bool json);
  QCoro::Task<int> locations(bool json);
  QCoro::Task<int> connect(std::optional<QString> location);
  QCoro::Task<int> disconnect();
  QCoro::Task<int> check(bool send, bool json);
  QCoro::Task<int> devices(bool json);
  QCoro::Task<int> removeDevice(QString id);
  QCoro::Task<int> redeem(QString code);
  QCoro::Task<bool> waitForState(VpnState wanted);

  int fail(std::exception_ptr error);
  int fail(int exitCode, const QString& line);
  bool requireSignedIn();
  QString language() const;
  QString date(const QDateTime& moment) const;

  Services& services_;
  Io io_;
  const AppLocalizations* texts_ = nullptr;
};

// The exit code of a failure: service trouble for an unreachable or failing service, a
// malformed answer or the VPN service; a refusal by the account API otherwise.
int exitCodeFor(std::exception_ptr error);

}  // namespace kestrune::cli
