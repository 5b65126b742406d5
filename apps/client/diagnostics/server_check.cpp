/*
 * Checks whether servers can be reached, by a TCP connection and, when the endpoint has a TLS
 * name, a handshake on the same socket. openTcp and handshake each turn socket signals and a timer
 * into one awaited outcome; probeServer runs them in turn and maps the way they end to a
 * CheckResult. checkServers starts the probes together, and runInto puts each answer into its
 * server's row. adviceFor and toReport work on the finished rows.
 */
#include "diagnostics/server_check.h"

#include <QElapsedTimer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

#include "deferred.h"

namespace kestrune {
namespace {

// Deletion waits for the event loop, so a socket isn't destroyed while one of its own signals may
// still be on the call stack.
struct LaterDeleter {
  void operator()(QObject* o) const { o->deleteLater(); }
};

template <typename Socket>
using SocketPtr = std::unique_ptr<Socket, LaterDeleter>;

// Opens the TCP connection; throws SocketError whose message says "timed out" on a time-out.
// It ends with the first of: the connection, a socket error (a refusal comes back at once),
// the time limit.
template <typename Socket>
QCoro::Task<> openTcp(Socket* socket, const ServerEndpoint& endpoint,
                      std::chrono::milliseconds timeout) {
  Deferred<bool> outcome;  // connected, or not
  QTimer limit;
  limit.setSingleShot(true);
  QObject context;  // ends the connections below with this wait
  QObject::connect(&limit, &QTimer::timeout, &context,
                   [outcome]() mutable { outcome.resolve(false); });
  QObject::connect(socket, &QAbstractSocket::connected, &context,
                   [outcome]() mutable { outcome.resolve(true); });
  QObject::connect(socket, &QAbstractSocket::errorOccurred, &context,
                   [outcome](QAbstractSocket::SocketError) mutable { outcome.resolve(false); });
  limit.start(timeout);
  // Called only once the handlers and the timer are in place, so an error raised during the call
  // itself still settles the wait.
  socket->connectToHost(endpoint.address, static_cast<quint16>(endpoint.port));
  bool connected = co_await outcome;
  if (connected && socket->state() == QAbstractSocket::ConnectedState) co_return;
  // The timer and a socket error both give false, so the socket's state tells them apart: still
  // looking up or connecting means the limit ran out first.
  if (socket->state() == QAbstractSocket::ConnectingState ||
      socket->state() == QAbstractSocket::HostLookupState ||
      socket->error() == QAbstractSocket::SocketTimeoutError) {
    socket->abort();
    throw SocketError("connection timed out");
  }
  // The text is taken before abort(), which closes the device and can clear it.
  std::string message = socket->errorString().toStdString();
  socket->abort();
  throw SocketError(message);
}

enum class Handshake { done, failed, timedOut };

// Runs the TLS client handshake on a connected socket. It ends with the first of: the
// handshake's success, a socket or TLS error (or the peer closing), the time limit.
QCoro::Task<Handshake> handshake(QSslSocket* socket, std::chrono::milliseconds timeout) {
  Deferred<Handshake> outcome;
  QTimer limit;
  limit.setSingleShot(true);
  QObject context;  // ends the connections below with this wait
  auto settle = [outcome](Handshake h) mutable { outcome.resolve(h); };
  QObject::connect(&limit, &QTimer::timeout, &context,
                   [settle]() mutable { settle(Handshake::timedOut); });
  QObject::connect(socket, &QSslSocket::encrypted, &context,
                   [settle]() mutable { settle(Handshake::done); });
  QObject::connect(socket, &QAbstractSocket::errorOccurred, &context,
                   [settle](QAbstractSocket::SocketError) mutable { settle(Handshake::failed); });
  QObject::connect(socket, &QSslSocket::handshakeInterruptedOnError, &context,
                   [settle](const QSslError&) mutable { settle(Handshake::failed); });
  QObject::connect(socket, &QAbstractSocket::disconnected, &context,
                   [settle]() mutable { settle(Handshake::failed); });
  limit.start(timeout);
  socket->startClientEncryption();
  Handshake h = co_await outcome;
  // A success also needs the socket to say so.
  if (h == Handshake::done && !socket->isEncrypted()) h = Handshake::failed;
  co_return h;
}

// The slot is a plain pointer into the caller's list, so that list must neither grow nor go away
// before this task has ended.
template <typename Task>
QCoro::Task<> runInto(Task task, ServerCheck* slot) {
  auto [result, ms] = co_await std::move(task);
  slot->result = result;
  slot->ms = ms;
}

}  // namespace

QString checkResultWireName(CheckResult r) {
  switch (r) {
    case CheckResult::ok:
      return "ok";
    case CheckResult::unreachable:
      return "unreachable";
    case CheckResult::tlsFailed:
      return "tls_failed";
    case CheckResult::timeout:
      return "timeout";
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can warn
  // when a new one isn't handled.
  return "unreachable";
}

// The clock starts before the socket exists, so a host name lookup counts too. A refusal and a
// time-out both give none, while a very fast connection can give 0, which is still a success.
QCoro::Task<std::optional<int>> tcpLatency(ServerEndpoint endpoint,
                                           std::chrono::milliseconds timeout) {
  QElapsedTimer watch;
  watch.start();
  SocketPtr<QTcpSocket> socket(new QTcpSocket());
  try {
    co_await openTcp(socket.get(), endpoint, timeout);
  } catch (const SocketError&) {
    co_return std::nullopt;
  }
  int ms = static_cast<int>(watch.elapsed());
  socket->abort();
  co_return ms;
}

// The limit applies to each stage separately: at 6 s, a connection taking 5 s and a handshake
// taking 4 s still give ok, with ms near 9000, since one clock covers both.
QCoro::Task<std::pair<CheckResult, std::optional<int>>> probeServer(
    ServerEndpoint endpoint, std::chrono::milliseconds timeout) {
  using Result = std::pair<CheckResult, std::optional<int>>;
  QElapsedTimer watch;
  watch.start();
  SocketPtr<QSslSocket> socket(new QSslSocket());
  try {
    co_await openTcp(socket.get(), endpoint, timeout);
  } catch (const SocketError& e) {
    // The time-out is known only by the words in the exception's message, so the text thrown by
    // openTcp and this test must change together.
    if (QString::fromUtf8(e.what()).toLower().contains("timed out")) {
      co_return Result{CheckResult::timeout, std::nullopt};
    }
    co_return Result{CheckResult::unreachable, std::nullopt};
  }
  // Without a TLS name there is no handshake to try, and the open connection alone counts as ok.
  if (!endpoint.serverName) {
    socket->abort();
    co_return Result{CheckResult::ok, static_cast<int>(watch.elapsed())};
  }
  // Only whether the handshake completes matters here; the certificate is not examined.
  socket->setPeerVerifyMode(QSslSocket::VerifyNone);
  // The verify name is also the name sent as SNI.
  socket->setPeerVerifyName(*endpoint.serverName);
  Handshake outcome = co_await handshake(socket.get(), timeout);
  int ms = static_cast<int>(watch.elapsed());
  socket->abort();
  // Only a success carries its time; a failed or timed-out handshake drops ms.
  switch (outcome) {
    case Handshake::done:
      co_return Result{CheckResult::ok, ms};
    case Handshake::failed:
      co_return Result{CheckResult::tlsFailed, std::nullopt};
    case Handshake::timedOut:
      break;
  }
  co_return Result{CheckResult::timeout, std::nullopt};
}

QCoro::Task<QList<ServerCheck>> checkServers(QList<AppServer> servers,
                                             std::chrono::milliseconds timeout) {
  QList<ServerCheck> checks;
  // All rows are added before any pointer to one is taken, because a later append could move them.
  // A server without an endpoint keeps this initial unreachable and no time.
  for (const AppServer& s : servers) checks.append(ServerCheck{s, CheckResult::unreachable, {}});
  std::vector<QCoro::Task<>> running;
  for (ServerCheck& check : checks) {
    std::optional<ServerEndpoint> endpoint = check.server.endpoint();
    if (!endpoint) continue;
    // A QCoro task starts running when it is called, so the probes overlap and the loop below only
    // gathers them: probes of 1, 2 and 6 s take about 6 s, not 9.
    running.push_back(runInto(probeServer(*endpoint, timeout), &check));
  }
  for (auto& task : running) co_await task;
  co_return checks;
}

// No list at all means noService, whereas an empty list gives allOk because 0 equals 0. With three
// rows, one ok gives someBlocked and none gives allBlocked.
CheckAdvice adviceFor(const std::optional<QList<ServerCheck>>& checks) {
  if (!checks) return CheckAdvice::noService;
  qsizetype ok = 0;
  for (const ServerCheck& c : *checks) ok += c.result == CheckResult::ok;
  if (ok == checks->size()) return CheckAdvice::allOk;
  return ok > 0 ? CheckAdvice::someBlocked : CheckAdvice::allBlocked;
}

// An endpoint that is absent or throws still yields a row, with an empty address and port 0. A
// missing time becomes null, which keeps it distinct from a measured 0.
Json ServerCheck::toReport() const {
  std::optional<ServerEndpoint> ep;
  try {
    ep = server.endpoint();
  } catch (const std::exception&) {
  }
  Json row = Json::object();
  row["serverId"] = server.id.toStdString();
  row["name"] = server.name.toStdString();
  row["protocol"] = protocolName(server.protocol).toStdString();
  row["address"] = ep ? ep->address.toStdString() : std::string();
  row["port"] = ep ? ep->port : 0;
  row["result"] = checkResultWireName(result).toStdString();
  row["ms"] = ms ? Json(*ms) : Json(nullptr);
  return row;
}

}  // namespace kestrune
