#pragma once

#include <QObject>
#include <QQmlEngine>

#include "services.h"

namespace kestrune {

// Carries the one Services object to every screen: QML reads it as the singleton `AppScope`
// of the module "Kestrune.App" (`import Kestrune.App`, then `AppScope.session.status`), and
// its texts as the singleton `L10n` of "Kestrune.L10n" (so L10n::registerQmlSingleton is not
// called as well).
class AppScope {
 public:
  // Hands `services` to the engine (before any QML is loaded). The engine keeps that object
  // for its life: installing another one fails with std::logic_error.
  static void install(QQmlEngine& engine, Services& services);
  // The Services of the engine that runs `object`; std::logic_error where none was installed.
  static Services& of(const QObject* object);
  static Services& of(const QQmlEngine* engine);
};

}  // namespace kestrune
