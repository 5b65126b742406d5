/*
 * Connects two QObject ends in one process and carries calls between them as coroutines. pair
 * creates both ends and points each at the other without owning it. invokeMethod waits one turn of
 * the event loop and then awaits the peer's receive, which runs the installed handler. attach and
 * of meet in a dynamic property of a QML engine, named after the channel.
 */
#include "method_channel.h"

#include <QCoro/QCoroTimer>
#include <QQmlEngine>
#include <QTimer>

namespace kestrune {
namespace {

QByteArray propertyName(const QString& name) { return "kestrune.channel:" + name.toUtf8(); }

}  // namespace

std::pair<std::unique_ptr<MethodChannel>, std::unique_ptr<MethodChannel>> MethodChannel::pair(
    const QString& name) {
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<MethodChannel> host(new MethodChannel(name));
  std::unique_ptr<MethodChannel> app(new MethodChannel(name));
  host->peer_ = app.get();
  app->peer_ = host.get();
  return {std::move(host), std::move(app)};
}

QCoro::Task<MethodReply> MethodChannel::invokeMethod(QString method, QVariant argument) {
  // Copied into the coroutine frame before the suspension: the code after it no longer touches
  // this end, which may be destroyed meanwhile, and the copy turns null if the peer is.
  QPointer<MethodChannel> peer = peer_;
  // The other end handles the call on its own turn of the event loop, as a message would be.
  QTimer turn;
  turn.setSingleShot(true);
  turn.start(0);
  co_await turn;
  if (!peer) co_return MethodReply::notImplemented();
  co_return co_await peer->receive(std::move(method), std::move(argument));
}

QCoro::Task<MethodReply> MethodChannel::receive(QString method, QVariant argument) {
  if (!handler_) co_return MethodReply::notImplemented();
  // A copy: the handler may replace itself while the call runs.
  MethodHandler handler = handler_;
  try {
    co_return co_await handler(std::move(method), std::move(argument));
  } catch (const std::exception& e) {
    // Exceptions derived from std::exception become error replies with the code "error"; others
    // travel on through the task.
    co_return MethodReply::error(QStringLiteral("error"), QString::fromUtf8(e.what()));
  }
}

void MethodChannel::attach(QQmlEngine& engine) {
  engine.setProperty(propertyName(name_).constData(), QVariant::fromValue<QObject*>(this));
}

MethodChannel* MethodChannel::of(const QQmlEngine* engine, const QString& name) {
  if (!engine) return nullptr;
  // An engine without the property yields an invalid QVariant, whose QObject pointer is null, so
  // the result is null too.
  return qobject_cast<MethodChannel*>(
      engine->property(propertyName(name).constData()).value<QObject*>());
}

}  // namespace kestrune
