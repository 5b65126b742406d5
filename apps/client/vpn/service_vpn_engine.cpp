/*
 * Carries VPN requests over a child process that is started on demand, shared by concurrent
 * callers and replaced after it has closed. Requests go through _call(), which takes a live bridge
 * from bridge(), which in turn launches one through open() when needed. Status events come back
 * through _onStatus(), which remembers the latest and emits it. The coroutines can outlive the
 * engine, so bridge() and open() hold their own copy of alive_ and check it after waiting, before
 * they touch a member.
 */
#include "vpn/service_vpn_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>

#include "core/common/control_names.h"
#include "vpn/bridge.h"

namespace kestrune {

QCoro::Task<std::unique_ptr<QProcess>> launchProcess(QString program, QStringList arguments) {
  auto process = std::make_unique<QProcess>();
  process->setProgram(program);
  process->setArguments(arguments);
  process->setProcessChannelMode(QProcess::SeparateChannels);
  // Started, or failed to start (a missing program is reported after the fork).
  Deferred<bool> started;
  QObject::connect(process.get(), &QProcess::started,
                   [started]() mutable { started.resolve(true); });
  QObject::connect(process.get(), &QProcess::errorOccurred,
                   [started](QProcess::ProcessError e) mutable {
                     if (e == QProcess::FailedToStart) started.resolve(false);
                   });
  process->start(QIODevice::ReadWrite);
  // A start that failed at once leaves the process NotRunning, and then there is nothing to wait
  // for.
  bool ok = process->state() != QProcess::NotRunning && co_await started;
  // Removes the start-up handlers, so the caller gets a process without leftover connections.
  process->disconnect();
  if (!ok) throw ProcessStartError(process->errorString().toStdString());
  co_return process;
}

ServiceVpnEngine::ServiceVpnEngine(BridgeLauncher launcher, QObject* parent)
    : VpnEngine(parent), launcher_(std::move(launcher)) {
  qRegisterMetaType<kestrune::VpnStatus>();
}

// Suspended coroutines share ownership of the flag, so they can still read it after the engine's
// memory is gone.
ServiceVpnEngine::~ServiceVpnEngine() { *alive_ = false; }

std::unique_ptr<ServiceVpnEngine> ServiceVpnEngine::beside(const QString& executablePath) {
  QString dir = QFileInfo(executablePath).absolutePath();
#ifdef Q_OS_WIN
  QString program = QDir::toNativeSeparators(dir + "/kestrune-vpn-bridge.exe");
#else
  QString program = dir + "/kestrune-vpn-bridge";
#endif
  return std::make_unique<ServiceVpnEngine>([program] { return launchProcess(program, {}); });
}

std::unique_ptr<ServiceVpnEngine> ServiceVpnEngine::besideApp() {
  return beside(QCoreApplication::applicationFilePath());
}

// Qt calls this on connections to any signal of the object. listened_ is never reset, so the
// trigger fires once per engine; after that only requests bring a closed bridge back.
void ServiceVpnEngine::connectNotify(const QMetaMethod& signal) {
  // The first listener of the status stream starts the bridge, so the service's events flow.
  if (signal != QMetaMethod::fromSignal(&VpnEngine::status) || listened_) return;
  listened_ = true;
  // The task is dropped on purpose: a QCoro task starts running at the call and goes on by itself,
  // and openForListener() lets no exception out.
  openForListener();
}

QCoro::Task<> ServiceVpnEngine::openForListener() {
  try {
    co_await bridge();
  } catch (...) {
    // A bridge that can't start now is retried by the next request.
  }
}

QCoro::Task<std::shared_ptr<detail::Bridge>> ServiceVpnEngine::bridge() {
  // A copy: QCoro moves from a member named in co_return.
  if (bridge_ && !bridge_->closed()) co_return std::shared_ptr<detail::Bridge>(bridge_);
  // A launch is under way, so this caller waits for its outcome instead of starting a second
  // child. The local copy stays usable when the launching call resets opening_.
  if (opening_) {
    Deferred<std::shared_ptr<detail::Bridge>> shared = *opening_;
    co_return co_await shared;
  }
  Deferred<std::shared_ptr<detail::Bridge>> opening;
  // Must be set before the first co_await below, or a request arriving during the launch would
  // start a child of its own.
  opening_ = opening;
  std::exception_ptr failure;
  std::shared_ptr<detail::Bridge> opened;
  std::shared_ptr<bool> alive = alive_;
  try {
    opened = co_await open();
  } catch (...) {
    failure = std::current_exception();
  }
  // Destroyed meanwhile: open() has ended the child; nothing of this object is touched.
  if (!*alive) {
    // Callers waiting on the same launch are failed too, through the local copy, since opening_
    // went with the object.
    failure = std::make_exception_ptr(VpnUnavailable("The VPN engine client was closed"));
    opening.reject(failure);
    std::rethrow_exception(failure);
  }
  // Cleared before the outcome is handed out, so a caller that retries after a failure begins a
  // new launch rather than joining the finished one.
  opening_.reset();
  if (failure) {
    opening.reject(failure);
    std::rethrow_exception(failure);
  }
  opening.resolve(opened);
  co_return opened;
}

QCoro::Task<std::shared_ptr<detail::Bridge>> ServiceVpnEngine::open() {
  std::unique_ptr<QProcess> process;
  std::shared_ptr<bool> alive = alive_;
  try {
    // A copy: the launcher goes with this object if it is destroyed while the child starts.
    BridgeLauncher launcher = launcher_;
    process = co_await launcher();
  } catch (const ProcessStartError& e) {
    // The null pointer reaches no caller: bridge() checks the same flag next and throws
    // VpnUnavailable instead.
    if (!*alive) co_return std::shared_ptr<detail::Bridge>();
    throw VpnUnavailable("No VPN bridge beside the app: " + QString::fromStdString(e.what()));
  }
  if (!*alive) {
    // Nobody is left to talk to the child: it ends with its input, as on any other close.
    detail::Bridge ended(
        std::move(process), [](const VpnStatus&) {}, [] {});
    co_return std::shared_ptr<detail::Bridge>();
  }
  // open() runs only when there is no bridge or the old one has closed, so the assignment never
  // displaces a live one.
  bridge_ = std::make_shared<detail::Bridge>(
      std::move(process), [this](VpnStatus s) { _onStatus(s); }, [this] { _onClosed(); });
  co_return std::shared_ptr<detail::Bridge>(bridge_);
}

QCoro::Task<std::optional<Json>> ServiceVpnEngine::_call(QString method,
                                                         std::optional<Json> params) {
  // The local pointer keeps this bridge alive until the reply, even if the engine moves on to a
  // new one meanwhile.
  std::shared_ptr<detail::Bridge> b = co_await bridge();
  // A bridge that has ended meanwhile fails the call as its end did.
  co_return co_await b->call(method, std::move(params));
}

void ServiceVpnEngine::_onStatus(const VpnStatus& s) {
  // Stored before the signal, so a listener that asks lastStatus() gets the status it is being
  // told about.
  lastStatus_ = s;
  emit status(s);
}

// A child can end without reporting a disconnect, so one is supplied here. It is left out when no
// status has ever arrived or the last one was already disconnected, which spares listeners a
// repeat.
void ServiceVpnEngine::_onClosed() {
  if (lastStatus_ && lastStatus_->state != VpnState::disconnected) {
    _onStatus(VpnStatus::disconnectedStatus());
  }
}

namespace {

// A file that can't be opened counts as an empty list, so start() still sends the request, with an
// empty string for it.
QByteArray readAllOrEmpty(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace

// Sends the contents of the list files rather than their paths. Base64 is needed because JSON
// strings carry text, not arbitrary bytes: 00 01 fe ff travels as "AAH+/w==". Unlike stop(), it
// lets VpnUnavailable reach the caller.
QCoro::Task<> ServiceVpnEngine::start(QString config, QString geoDirectory, QString name,
                                      QString session) {
  QByteArray geoip = readAllOrEmpty(geoDirectory + "/geoip.dat").toBase64();
  QByteArray geosite = readAllOrEmpty(geoDirectory + "/geosite.dat").toBase64();
  Json params = Json::object();
  params["config"] = config.toStdString();
  params["name"] = name.toStdString();
  params["session"] = session.toStdString();
  params["geoip"] = geoip.toStdString();
  params["geosite"] = geosite.toStdString();
  co_await _call(control::kMethodStart, std::move(params));
}

QCoro::Task<> ServiceVpnEngine::stop() {
  try {
    co_await _call(control::kMethodStop);
  } catch (const VpnUnavailable&) {
    // No service: nothing to stop.
  }
}

// As with stop(), an unavailable service counts as done, while other failures still reach the
// caller.
QCoro::Task<> ServiceVpnEngine::forget() {
  try {
    co_await _call(control::kMethodForget);
  } catch (const VpnUnavailable&) {
  }
}

QCoro::Task<VpnStatus> ServiceVpnEngine::current() {
  std::optional<Json> result;
  try {
    result = co_await _call(control::kMethodStatus);
  } catch (const VpnUnavailable&) {
    co_return VpnStatus::disconnectedStatus();
  }
  // A reply without a result is passed on as null, which fromMap() reads as disconnected; a result
  // of the wrong shape throws.
  co_return VpnStatus::fromMap(result ? &*result : nullptr);
}

// Any failure, from a missing bridge to a counter of the wrong type, becomes nullopt, so a caller
// can poll without handling exceptions but can't tell the causes apart.
QCoro::Task<std::optional<TrafficCounters>> ServiceVpnEngine::traffic() {
  try {
    std::optional<Json> result = co_await _call(control::kMethodTraffic);
    if (!result || !result->is_object()) co_return std::nullopt;
    co_return TrafficCounters::fromMap(*result);
  } catch (...) {
    co_return std::nullopt;
  }
}

}  // namespace kestrune
