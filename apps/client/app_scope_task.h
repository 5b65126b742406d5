#pragma once

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QVariant>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <type_traits>

#include "api/api_exception.h"

namespace kestrune {

// Turns a caught failure into the text shown to the user (set by the service container).
using ErrorText = std::function<QString(std::exception_ptr)>;

// What a failure tells a screen: {"ok": false, "code": the API's code ("" for a failure that is
// not an API error), "status", "retryAfter" (when known), "message": the user's text}.
QVariantMap failureOutcome(std::exception_ptr error, const ErrorText& errorText);

// Runs an operation for a screen. The result never fails: it resolves to {"ok": true, "value":
// the converted result} or to the failure outcome above, so a screen always learns the end of
// what it started.
template <typename T, typename Convert>
QCoro::Task<QVariant> qmlOutcome(QCoro::Task<T> task, ErrorText errorText, Convert convert) {
  QVariantMap outcome;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      outcome.insert("value", QVariant());
    } else {
      T value = co_await task;
      outcome.insert("value", convert(value));
    }
    outcome.insert("ok", true);
  } catch (...) {
    outcome = failureOutcome(std::current_exception(), errorText);
  }
  co_return QVariant(outcome);
}

template <typename T>
QCoro::Task<QVariant> qmlOutcome(QCoro::Task<T> task, ErrorText errorText) {
  return qmlOutcome(std::move(task), std::move(errorText),
                    [](const auto& value) { return QVariant::fromValue(value); });
}

inline QCoro::Task<QVariant> qmlOutcome(QCoro::Task<> task, ErrorText errorText) {
  return qmlOutcome(std::move(task), std::move(errorText), [](auto) { return QVariant(); });
}

}  // namespace kestrune
