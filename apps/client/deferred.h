#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace kestrune {

// A one-shot result that any number of coroutines can await. Completing it resumes the waiters
// from the event loop, never inside the caller that completed it, so the completer's own state
// is consistent before anyone else runs.
template <typename T = void>
class Deferred {
  struct Empty {};
  using Value = std::conditional_t<std::is_void_v<T>, Empty, T>;

  struct State {
    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
  };

 public:
  Deferred() : state_(std::make_shared<State>()) {}

  bool isDone() const { return state_->done; }

  template <typename U = T>
  requires(!std::is_void_v<U>) void resolve(U value) {
    if (state_->done) return;
    state_->value.emplace(std::move(value));
    finish();
  }

  void resolve() requires std::is_void_v<T> {
    if (state_->done) return;
    state_->value.emplace();
    finish();
  }

  void reject(std::exception_ptr error) {
    if (state_->done) return;
    state_->error = std::move(error);
    finish();
  }

  template <typename E>
  void fail(E error) {
    reject(std::make_exception_ptr(std::move(error)));
  }

  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
    T await_resume() const {
      if (state->error) std::rethrow_exception(state->error);
      if constexpr (!std::is_void_v<T>) return *state->value;
    }
  };

  Awaiter operator co_await() const { return Awaiter{state_}; }

 private:
  void finish() {
    state_->done = true;
    auto waiters = std::move(state_->waiters);
    state_->waiters.clear();
    for (auto h : waiters) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace kestrune
