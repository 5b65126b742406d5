/*
 * Gives QML the VPN controller, the latency checks and the address trace by forwarding to the
 * service container. The plain properties are read from the controller at each call and its
 * changed signal is passed on, so no copy here can go stale. Operations become QmlTasks through
 * qmlOutcome, where an error function turns an exception into text for the user.
 */
#include "vpn_scope.h"

#include <QQmlEngine>

#include "app_scope.h"
#include "app_scope_task.h"
#include "records_qml.h"
#include "services.h"

namespace kestrune::ui {
namespace {

// Awaits ready() inside a new task, so qmlOutcome gets a task of its own while VpnScope::ready()
// goes on asking the controller's.
QCoro::Task<> waitReady(VpnController& vpn) { co_await vpn.ready(); }

QCoro::Task<QList<Country>> countries(SessionController& session) {
  co_return co_await session.countries();
}

}  // namespace

VpnScope::VpnScope(Services& services, QObject* parent)
    : QObject(parent),
      services_(services),
      vpn_(std::make_unique<VpnModel>(services.vpn(), services.engine(),
                                      [&services](std::exception_ptr e) {
                                        return services.errorMessage(e);
                                      })),
      latency_(std::make_unique<LatencyModel>(services.latency(), services.vpn())),
      trace_(std::make_unique<TraceFetcher>(services.engine(), services.config.traceUrl,
                                            services.config.extraCaCertificates)) {
  QObject::connect(&services.vpn(), &VpnController::changed, this, &VpnScope::changed);
}

VpnScope::~VpnScope() = default;

VpnScope* VpnScope::create(QQmlEngine* engine, QJSEngine*) {
  // Made without a parent: the QML engine owns a singleton that comes from its create function.
  return new VpnScope(AppScope::of(engine));
}

bool VpnScope::autoConnect() const { return services_.vpn().autoConnect(); }

bool VpnScope::ready() const { return services_.vpn().ready().isDone(); }

int VpnScope::deviceLimit() const {
  const auto& devices = services_.vpn().limitDevices();
  return devices ? static_cast<int>(devices->limit) : 0;
}

QVariantList VpnScope::limitDevices() const {
  QVariantList list;
  const auto& devices = services_.vpn().limitDevices();
  if (!devices) return list;
  for (const Device& d : devices->devices) {
    // The name falls back from model to platform to id, so a device with no model and the platform
    // "android" is listed as "android".
    QString name = d.model.value_or(d.platform.value_or(d.id));
    list.append(QVariantMap{{"id", d.id}, {"name", name}, {"current", d.current}});
  }
  return list;
}

// The coroutine takes the controller as a parameter, not a capture: the closure is gone once this
// statement ends, while the coroutine may still be suspended.
void VpnScope::connect() {
  // Failures without a problem leave the controller's state as it reports it.
  [](VpnController& vpn) -> QCoro::Task<> {
    try {
      co_await vpn.connect();
    } catch (...) {
    }
  }(services_.vpn());
}

void VpnScope::dismissProblem() { services_.vpn().dismissProblem(); }

QCoro::QmlTask VpnScope::disconnectAsync() {
  return qmlOutcome(services_.vpn().disconnect(),
                    [this](std::exception_ptr e) { return services_.errorMessage(e); });
}

QCoro::QmlTask VpnScope::whenReady() {
  return qmlOutcome(waitReady(services_.vpn()), {});
}

QCoro::QmlTask VpnScope::reconnectIfKeysChangedAsync() {
  return qmlOutcome(services_.vpn().reconnectIfKeysChanged(),
                    [this](std::exception_ptr e) { return services_.errorMessage(e); });
}

QCoro::QmlTask VpnScope::countriesAsync() {
  return qmlOutcome(
      countries(services_.session()),
      [this](std::exception_ptr e) { return services_.errorMessage(e); },
      [](const QList<Country>& list) { return QVariant(countriesToVariant(list)); });
}

}  // namespace kestrune::ui
