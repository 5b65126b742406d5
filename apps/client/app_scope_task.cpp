/*
 * Flattens an exception into the map a screen reads, rethrowing it to learn its type; `error` must
 * not be null.
 */
#include "app_scope_task.h"

namespace kestrune {

QVariantMap failureOutcome(std::exception_ptr error, const ErrorText& errorText) {
  QVariantMap outcome{{"ok", false}, {"code", QString()}};
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    outcome.insert("code", e.code);
    if (e.statusCode) outcome.insert("status", *e.statusCode);
    if (e.retryAfter) outcome.insert("retryAfter", *e.retryAfter);
  } catch (...) {
  }
  // Without an `errorText` function the code doubles as the message.
  outcome.insert("message", errorText ? errorText(error) : outcome.value("code").toString());
  return outcome;
}

}  // namespace kestrune
