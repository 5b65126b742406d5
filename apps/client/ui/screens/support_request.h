#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroQmlTask>
#include <QObject>

namespace kestrune::ui {

// Sends a message to support through the app's API client, for the support screen.
class SupportRequest : public QObject {
  Q_OBJECT
  QML_ELEMENT
 public:
  using QObject::QObject;

  // Resolves to {"ok": true, "value": whether the answer comes by e-mail} or to the failure
  // outcome with the user's text for the error (app_scope_task.h).
  Q_INVOKABLE QCoro::QmlTask send(const QString& text, const QString& language);
};

}  // namespace kestrune::ui
