#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <chrono>
#include <optional>
#include <utility>

#include "api/records.h"

namespace kestrune {

enum class CheckResult { ok, unreachable, tlsFailed, timeout };
enum class CheckAdvice { allOk, someBlocked, allBlocked, noService };

QString checkResultWireName(CheckResult r);

struct ServerCheck {
  AppServer server;
  CheckResult result = CheckResult::unreachable;
  std::optional<int> ms;

  // One row of the check report.
  Json toReport() const;
};

// A failed TCP connection attempt; the message says "timed out" for a time-out.
class SocketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Milliseconds to open a TCP connection (closed at once, nothing sent), or none.
QCoro::Task<std::optional<int>> tcpLatency(
    ServerEndpoint endpoint, std::chrono::milliseconds timeout = std::chrono::seconds(3));

// A TCP connection and, with a TLS name, a TLS handshake that accepts any certificate.
QCoro::Task<std::pair<CheckResult, std::optional<int>>> probeServer(
    ServerEndpoint endpoint, std::chrono::milliseconds timeout = std::chrono::seconds(6));

// Every server at once; the result keeps the given order.
QCoro::Task<QList<ServerCheck>> checkServers(
    QList<AppServer> servers, std::chrono::milliseconds timeout = std::chrono::seconds(6));

CheckAdvice adviceFor(const std::optional<QList<ServerCheck>>& checks);

}  // namespace kestrune
