#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace kestrune::ui {

// Whether the desktop asks applications not to animate. The environment variable
// KESTRUNE_REDUCE_MOTION ("1" or "0") overrides the desktop's answer.
class DesktopMotion : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
 public:
  explicit DesktopMotion(QObject* parent = nullptr);
  bool reduceMotion() const { return reduceMotion_; }

 signals:
  void reduceMotionChanged();

 private:
  void set(bool reduce);
  bool reduceMotion_ = false;
};

}  // namespace kestrune::ui
