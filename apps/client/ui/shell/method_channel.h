#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <utility>

class QQmlEngine;

namespace kestrune {

// What a method call answers: success with a value (none by default), an error with a code and
// a message, or "not implemented" when the other end has no such method.
struct MethodReply {
  enum class Kind { success, error, notImplemented };
  Kind kind = Kind::success;
  QVariant value;
  QString code;
  QString message;

  static MethodReply success(QVariant value = {}) {
    MethodReply reply;
    reply.value = std::move(value);
    return reply;
  }
  static MethodReply error(QString code, QString message = {}) {
    MethodReply reply;
    reply.kind = Kind::error;
    reply.code = std::move(code);
    reply.message = std::move(message);
    return reply;
  }
  static MethodReply notImplemented() {
    MethodReply reply;
    reply.kind = Kind::notImplemented;
    return reply;
  }
  bool operator==(const MethodReply&) const = default;
};

// Runs one incoming call: the method's name and its argument (a map, a text, a flag or none).
using MethodHandler = std::function<QCoro::Task<MethodReply>(QString method, QVariant argument)>;

// One end of a named method channel between the host and the app, which run in one process.
// A call runs the other end's handler on a later turn of the event loop, never inside the
// caller; an end without a handler, or whose peer is gone, answers "not implemented".
class MethodChannel : public QObject {
  Q_OBJECT
 public:
  // Two connected ends of the channel `name`: the host's and the app's.
  static std::pair<std::unique_ptr<MethodChannel>, std::unique_ptr<MethodChannel>> pair(
      const QString& name);

  QString name() const { return name_; }
  // Installs the handler of incoming calls; an empty one removes it.
  void setMethodCallHandler(MethodHandler handler) { handler_ = std::move(handler); }
  bool hasHandler() const { return bool(handler_); }
  // Calls `method` on the other end. Whoever does not need the reply may drop the task.
  QCoro::Task<MethodReply> invokeMethod(QString method, QVariant argument = {});

  // Makes this end reachable to the code that runs in `engine`, under its name.
  void attach(QQmlEngine& engine);
  // The end named `name` attached to `engine`, or none.
  static MethodChannel* of(const QQmlEngine* engine, const QString& name);

 private:
  explicit MethodChannel(QString name) : name_(std::move(name)) {}
  QCoro::Task<MethodReply> receive(QString method, QVariant argument);

  QString name_;
  QPointer<MethodChannel> peer_;
  MethodHandler handler_;
};

}  // namespace kestrune
