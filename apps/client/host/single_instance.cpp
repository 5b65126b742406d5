/*
 * Settles which host process runs for a user. claim() takes a lock file first; the winner listens
 * on the socket beside it, while a loser goes through askRunning(), which writes one text line to
 * the winner's socket. The winner's event loop hands that line to readRequest(), which turns it
 * into showRequested(). lock_ stays a member because the lock must last as long as the listening
 * does.
 */
#include "single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace kestrune::host {
namespace {

constexpr char kShowRequest[] = "show\n";

}  // namespace

SingleInstance::SingleInstance(QString directory, QObject* parent)
    : QObject(parent), directory_(std::move(directory)) {
  if (directory_.isEmpty()) {
    directory_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  }
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
      // Bytes may have arrived before readyRead was connected, and no further signal would
      // announce them.
      readRequest(socket);
    }
  });
}

SingleInstance::~SingleInstance() { server_.close(); }

QString SingleInstance::socketPath() const { return directory_ + "/kestrune-client.sock"; }

SingleInstance::Claim SingleInstance::claim() {
  if (directory_.isEmpty() || !QDir().mkpath(directory_)) {
    error_ = QStringLiteral("no runtime directory");
    return Claim::failed;
  }
  // The lock decides who is first, so two hosts started at once never take each other's
  // socket; a lock left by a process that is gone is taken over.
  lock_ = std::make_unique<QLockFile>(directory_ + "/kestrune-client.lock");
  // Zero turns off expiry by age; with Qt's default of 30 seconds, a long-running host could lose
  // its lock to a later start.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) {
    // A socket file left by a crashed host would make listen() fail. Removing it is right only
    // while holding the lock, as otherwise it could be a live host's.
    QLocalServer::removeServer(socketPath());
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (server_.listen(socketPath())) return Claim::first;
    error_ = QStringLiteral("listening on %1: %2").arg(socketPath(), server_.errorString());
    return Claim::failed;
  }
  lock_.reset();
  // The running host may still be starting: it listens right after taking the lock.
  if (askRunning(5000)) return Claim::shownOther;
  error_ =
      QStringLiteral("a running host holds the lock but does not answer on %1").arg(socketPath());
  return Claim::failed;
}

bool SingleInstance::askRunning(int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    // The deadline can run out after the loop's check, so each wait gets at least 1 ms.
    if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
      socket.write(kShowRequest);
      bool sent = socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())));
      socket.disconnectFromServer();
      if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
      // True means the request was written, not that the window has appeared.
      return sent;
    }
    QThread::msleep(20);
  }
  return false;
}

void SingleInstance::readRequest(QLocalSocket* socket) {
  // A partial line such as "sh" stays buffered until its newline arrives with a later readyRead.
  while (socket->canReadLine()) {
    if (socket->readLine() == kShowRequest) emit showRequested();
  }
}

}  // namespace kestrune::host
