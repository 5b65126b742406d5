/*
 * Passes a support message to the API client and wraps the result for QML, with errorText wording
 * a failure.
 */
#include "support_request.h"

#include "app_scope.h"
#include "app_scope_task.h"

namespace kestrune::ui {

QCoro::QmlTask SupportRequest::send(const QString& text, const QString& language) {
  Services& services = AppScope::of(this);
  return qmlOutcome(services.api().writeToSupport(text, language), services.session().errorText);
}

}  // namespace kestrune::ui
