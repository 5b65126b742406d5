#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTest>
#include <exception>
#include <optional>
#include <string>

namespace kestrune::testing {

// Runs a task to its end on a nested event loop; its exception is rethrown. (QCoro's own
// waitFor never returns when the task throws.)
template <typename T>
T waitTask(QCoro::Task<T> task) {
  QEventLoop loop;
  bool done = false;
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  auto runner = [&]() -> QCoro::Task<> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await task;
        result = true;
      } else {
        result = co_await task;
      }
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  runner();
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Runs a task to its end and gives its exception, if any.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> task) {
  try {
    waitTask(std::move(task));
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
