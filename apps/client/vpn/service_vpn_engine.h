#pragma once

#include <QProcess>
#include <functional>
#include <memory>

#include "deferred.h"
#include "vpn/vpn_engine.h"

namespace kestrune {

namespace detail {
class Bridge;
}

// The platform could not start the bridge program.
class ProcessStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Starts a bridge process with its three standard streams piped; throws ProcessStartError
// when the program cannot be started.
using BridgeLauncher = std::function<QCoro::Task<std::unique_ptr<QProcess>>()>;

// Starts `program` with `arguments`, the caller's environment and working folder.
QCoro::Task<std::unique_ptr<QProcess>> launchProcess(QString program, QStringList arguments);

// The engine client over the bridge child process, which relays JSON lines to the service.
class ServiceVpnEngine : public VpnEngine {
  Q_OBJECT
 public:
  explicit ServiceVpnEngine(BridgeLauncher launcher, QObject* parent = nullptr);
  ~ServiceVpnEngine() override;

  // Bound to "kestrune-vpn-bridge" beside the running executable.
  static std::unique_ptr<ServiceVpnEngine> beside(const QString& executablePath);
  // Beside this process's own executable.
  static std::unique_ptr<ServiceVpnEngine> besideApp();

  QCoro::Task<VpnStatus> current() override;
  QCoro::Task<> start(QString config, QString geoDirectory, QString name, QString session) override;
  QCoro::Task<> stop() override;
  QCoro::Task<> forget() override;
  QCoro::Task<std::optional<TrafficCounters>> traffic() override;

  std::optional<VpnStatus> lastStatus() const { return lastStatus_; }

 protected:
  void connectNotify(const QMetaMethod& signal) override;

 private:
  QCoro::Task<std::shared_ptr<detail::Bridge>> bridge();
  QCoro::Task<std::shared_ptr<detail::Bridge>> open();
  QCoro::Task<std::optional<Json>> _call(QString method, std::optional<Json> params = std::nullopt);
  QCoro::Task<> openForListener();
  void _onStatus(const VpnStatus& status);
  void _onClosed();

  BridgeLauncher launcher_;
  std::shared_ptr<detail::Bridge> bridge_;
  std::optional<Deferred<std::shared_ptr<detail::Bridge>>> opening_;
  std::optional<VpnStatus> lastStatus_;
  bool listened_ = false;
  // Cleared by the destructor; a coroutine that resumes after it finds the object gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestrune
