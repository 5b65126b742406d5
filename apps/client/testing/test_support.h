#pragma once

#include <QCoro/QCoroTask>
#include <QTest>
#include <exception>
#include <optional>
#include <string>

namespace kestrune::testing {

// Runs a task to its end on a nested event loop and gives its exception, if any.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> task) {
  try {
    QCoro::waitFor(std::move(task));
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// The exception's dynamic type, if it is E.
template <typename E>
std::optional<E> caught(std::exception_ptr p) {
  if (!p) return std::nullopt;
  try {
    std::rethrow_exception(p);
  } catch (const E& e) {
    return e;
  } catch (...) {
  }
  return std::nullopt;
}

// Writes bytes to a file, creating its folder.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

}  // namespace kestrune::testing
