#pragma once

#include <QObject>

#include "app_scope_task.h"
#include "storage.h"

namespace kestrune {

enum class ThemeMode { light, dark, system };

QString themeModeName(ThemeMode mode);

// The theme: light, dark or following the system; stored as "appearance" = "light" or "dark",
// nothing stored for the system setting.
class AppearanceController : public QObject {
  Q_OBJECT
  // "light", "dark" or "system".
  Q_PROPERTY(QString mode READ modeName NOTIFY changed)
 public:
  explicit AppearanceController(KeyValueStore& store, QObject* parent = nullptr);

  ThemeMode mode() const { return mode_; }
  QString modeName() const { return themeModeName(mode_); }

  QCoro::Task<> load();
  QCoro::Task<> choose(ThemeMode mode);

  // Takes "light", "dark" or "system"; any other text does nothing.
  Q_INVOKABLE QCoro::QmlTask chooseAsync(const QString& mode);

  ErrorText errorText;

 signals:
  void changed();

 private:
  KeyValueStore& store_;
  ThemeMode mode_ = ThemeMode::system;
};

}  // namespace kestrune
