/*
 * Holds the theme in memory and mirrors it in one stored key. load() sets the mode without a
 * signal, choose() changes it, notifies and then stores, and chooseAsync() turns a text from QML
 * into a mode for choose().
 */
#include "state/appearance_controller.h"

namespace kestrune {
namespace {

QCoro::Task<> nothing() { co_return; }

}  // namespace

QString themeModeName(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::light:
      return "light";
    case ThemeMode::dark:
      return "dark";
    case ThemeMode::system:
      break;
  }
  return "system";
}

AppearanceController::AppearanceController(KeyValueStore& store, QObject* parent)
    : QObject(parent), store_(store) {}

QCoro::Task<> AppearanceController::load() {
  std::optional<QString> stored = co_await store_.read("appearance");
  // The match is exact, so "Dark" falls through to system.
  if (stored == QStringLiteral("light")) {
    mode_ = ThemeMode::light;
  } else if (stored == QStringLiteral("dark")) {
    mode_ = ThemeMode::dark;
  } else {
    mode_ = ThemeMode::system;
  }
}

QCoro::Task<> AppearanceController::choose(ThemeMode mode) {
  if (mode == mode_) co_return;
  // Set before the signal and the store access, so listeners read the new mode and a failed write
  // does not undo it.
  mode_ = mode;
  emit changed();
  if (mode == ThemeMode::system) {
    co_await store_.remove("appearance");
  } else {
    co_await store_.write("appearance", themeModeName(mode));
  }
}

QCoro::QmlTask AppearanceController::chooseAsync(const QString& mode) {
  for (ThemeMode m : {ThemeMode::light, ThemeMode::dark, ThemeMode::system}) {
    if (themeModeName(m) == mode) return qmlOutcome(choose(m), errorText);
  }
  // Unknown text still returns a finished task, so QML can wait on it as usual.
  return qmlOutcome(nothing(), errorText);
}

}  // namespace kestrune
