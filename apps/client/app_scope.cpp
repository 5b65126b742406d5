/*
 * Ties one service container to each QML engine and exposes it to QML and C++. The container's
 * address is kept in a dynamic property of the engine; the singleton factories and AppScope::of
 * both look it up there. Install must run before QML first asks for either singleton.
 */
#include "app_scope.h"

#include <QCoro/QCoroQml>
#include <mutex>
#include <stdexcept>

namespace kestrune {
namespace {

constexpr const char* kProperty = "kestruneServices";

Services* installed(const QQmlEngine* engine) {
  // A missing property also yields nullptr, so callers have one case to check.
  if (!engine) return nullptr;
  return engine->property(kProperty).value<Services*>();
}

void registerOnce() {
  // QML types are registered for the whole process, while the factories look up the container of
  // the engine that asks.
  static std::once_flag once;
  std::call_once(once, [] {
    QCoro::Qml::registerTypes();
    qmlRegisterSingletonType<Services>(
        "Kestrune.App", 1, 0, "AppScope", [](QQmlEngine* engine, QJSEngine*) -> QObject* {
          Services* services = installed(engine);
          if (!services) {
            qCritical("AppScope: no services were installed in this engine");
            return nullptr;
          }
          // Without this the engine would take the singleton as its own and delete it.
          QQmlEngine::setObjectOwnership(services, QQmlEngine::CppOwnership);
          return services;
        });
    // The texts of the same container, per engine like the container itself.
    qmlRegisterSingletonType<L10n>(
        "Kestrune.L10n", 1, 0, "L10n", [](QQmlEngine* engine, QJSEngine*) -> QObject* {
          Services* services = installed(engine);
          if (!services) {
            qCritical("L10n: no services were installed in this engine");
            return nullptr;
          }
          QQmlEngine::setObjectOwnership(&services->l10n(), QQmlEngine::CppOwnership);
          return &services->l10n();
        });
  });
}

}  // namespace

void AppScope::install(QQmlEngine& engine, Services& services) {
  Services* present = installed(&engine);
  // Installing the same container again does nothing; a different one is refused.
  if (present == &services) return;
  if (present) throw std::logic_error("app scope: the engine already has its services");
  registerOnce();
  engine.setProperty(kProperty, QVariant::fromValue(&services));
}

Services& AppScope::of(const QQmlEngine* engine) {
  Services* services = installed(engine);
  if (!services) throw std::logic_error("app scope: no services above this object");
  return *services;
}

// An object without a QML engine gives nullptr here and ends in the same logic_error.
Services& AppScope::of(const QObject* object) { return of(qmlEngine(object)); }

}  // namespace kestrune
