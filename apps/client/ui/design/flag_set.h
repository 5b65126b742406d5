#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace kestrune::ui {

// Which country codes have a flag image, so the Flag component shows its placeholder for the
// others without asking the image provider.
class FlagSet : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;
  Q_INVOKABLE bool has(const QString& code) const;
};

}  // namespace kestrune::ui
