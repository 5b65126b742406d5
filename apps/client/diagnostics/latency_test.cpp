/*
 * Tests the latency probe, the server check, its advice and report, and the controller. The peers
 * are loopback listeners that accept, stay silent, answer with something other than TLS, close at
 * once or leave connection attempts hanging, and a sandbox process as the real TLS server. Probes
 * run through waitTask, or through probeWithin where a test must show that the answer comes before
 * the probe's own time limit.
 */
#include "diagnostics/latency_test.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

#include "diagnostics/latency_controller.h"
#include "diagnostics/server_check.h"
#include "http_double.h"
#include "sandbox_process.h"
#include "test_support.h"

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

// A listener whose accept queue is full, so the kernel drops further connection attempts and
// they time out. None when this kernel accepts them anyway.
struct BlackHole {
  int listener = -1;
  std::vector<int> fillers;
  quint16 port = 0;

  BlackHole() {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 0);
    // The address asked for port 0, so the kernel chose a free one. getsockname writes it into
    // addr, which the fillers below then connect to.
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    // Nobody accepts these connections, so they take up the queue. The sockets are non-blocking,
    // because a connect that the kernel leaves pending would otherwise hold up the constructor.
    for (int i = 0; i < 4; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      ::fcntl(fd, F_SETFL, O_NONBLOCK);
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fillers.push_back(fd);
    }
    // Gives the fillers' handshakes time to settle before a test uses the port.
    QTest::qWait(100);
  }
  ~BlackHole() {
    for (int fd : fillers) ::close(fd);
    ::close(listener);
  }
};

// Accepts connections; optionally writes bytes that are no TLS and closes, or closes at once.
struct Listener {
  QTcpServer server;
  // Goes up when the event loop delivers newConnection, which can be later than the moment the
  // client sees its connection made.
  int accepted = 0;
  QList<QTcpSocket*> open;
  explicit Listener(QByteArray garbage = {}, bool closeAtOnce = false) {
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, [this, garbage, closeAtOnce] {
      // One signal may stand for several waiting connections, so the loop takes them until none is
      // left.
      while (QTcpSocket* s = server.nextPendingConnection()) {
        ++accepted;
        open.append(s);
        if (closeAtOnce) s->abort();
        if (!garbage.isEmpty()) {
          // Answers only after the client's first bytes, so the garbage arrives as the reply to
          // its handshake.
          QObject::connect(s, &QTcpSocket::readyRead, s, [s, garbage] {
            s->readAll();
            s->write(garbage);
            s->disconnectFromHost();
          });
        }
      }
    });
  }
  ServerEndpoint endpoint(std::optional<QString> name = std::nullopt) const {
    return {"127.0.0.1", server.serverPort(), name};
  }
};

// Runs a probe and gives its result if it ends within `ms` of the event loop running; the
// state is shared so a probe that is still running when the caller gives up ends harmlessly.
template <typename T>
std::optional<T> probeWithin(QCoro::Task<T> probe, int ms) {
  auto result = std::make_shared<std::optional<T>>();
  // The task and the result pointer are parameters, which the coroutine frame keeps. Captures
  // would be gone with the lambda if probeWithin returned before the probe ended.
  auto run = [](QCoro::Task<T> task, auto into) -> QCoro::Task<> {
    *into = co_await std::move(task);
  };
  run(std::move(probe), result);
  (void)QTest::qWaitFor([&] { return result->has_value(); }, ms);
  // An empty result means that the time ran out. When T is itself an optional, a probe that ended
  // without a value gives a filled outer optional with an empty one inside.
  return *result;
}

// Builds the server through AppServer::fromJson, so its endpoint has to be read out of the nested
// outbound settings. Without ep those settings are left out, which gives the tests a server that
// cannot be probed.
AppServer serverAt(const QString& id, const QString& name, std::optional<ServerEndpoint> ep) {
  Json j = Json::object();
  j["id"] = id.toStdString();
  j["name"] = name.toStdString();
  j["countryCode"] = "DE";
  Json outbound = Json::object();
  outbound["protocol"] = "vless";
  if (ep) {
    Json peer = Json::object();
    peer["address"] = ep->address.toStdString();
    peer["port"] = ep->port;
    outbound["settings"]["vnext"] = Json::array({peer});
    if (ep->serverName)
      outbound["streamSettings"]["tlsSettings"]["serverName"] = ep->serverName->toStdString();
  }
  j["outbound"] = outbound;
  return AppServer::fromJson(j);
}

}  // namespace

void LatencyTest::tcpLatencyAgainstListeners() {
  Listener accepting;
  std::optional<int> ms = waitTask(tcpLatency(accepting.endpoint(), 1s));
  QVERIFY(ms && *ms >= 0 && *ms < 1000);
  // A refused connection gives no time at all, not 0.
  QVERIFY(!waitTask(tcpLatency({"127.0.0.1", closedPort(), std::nullopt}, 1s)));
  BlackHole hole;
  QElapsedTimer t;
  t.start();
  QVERIFY(!waitTask(tcpLatency({"127.0.0.1", hole.port, std::nullopt}, 300ms)));
  if (t.elapsed() < 250) QSKIP("this kernel accepts connections beyond a full queue");
}

void LatencyTest::probeClassification() {
  Listener plain;
  // The endpoint has no server name, so an accepted TCP connection is enough for ok even though
  // the listener never speaks TLS.
  auto [result, ms] = waitTask(probeServer(plain.endpoint(), 1s));
  QCOMPARE(result, CheckResult::ok);
  QVERIFY(ms.has_value());

  QCOMPARE(waitTask(probeServer({"127.0.0.1", closedPort(), QString("x.test")}, 1s)).first,
           CheckResult::unreachable);

  Listener silent;  // TCP works, the handshake never gets an answer
  auto silentProbe = waitTask(probeServer(silent.endpoint(QString("x.test")), 300ms));
  QCOMPARE(silentProbe.first, CheckResult::timeout);
  // The TCP connection was made, but its time is not reported when the handshake does not finish.
  QVERIFY(!silentProbe.second);

  Listener garbage("HTTP/1.0 400 Bad Request\r\n\r\n");
  QCOMPARE(waitTask(probeServer(garbage.endpoint(QString("x.test")), 2s)).first,
           CheckResult::tlsFailed);

  // A real TLS server with a certificate for another name still counts: nothing is verified.
  SandboxProcess sandbox;
  auto tls =
      waitTask(probeServer({"127.0.0.1", sandbox.baseUrl().port(), QString("other.test")}, 3s));
  QCOMPARE(tls.first, CheckResult::ok);
  QVERIFY(tls.second.has_value());

  BlackHole hole;
  QElapsedTimer t;
  t.start();
  CheckResult held = waitTask(probeServer({"127.0.0.1", hole.port, std::nullopt}, 300ms)).first;
  // An answer well before the 300 ms limit means that the attempt was not left hanging, so a
  // timeout cannot be tested here. The skip has to come before the comparison, which would fail on
  // such a kernel.
  if (t.elapsed() < 250) QSKIP("this kernel accepts connections beyond a full queue");
  QCOMPARE(held, CheckResult::timeout);
}

void LatencyTest::failedHandshakeEndsAtOnce_data() {
  QTest::addColumn<QByteArray>("garbage");
  QTest::addColumn<bool>("closeAtOnce");
  QTest::newRow("no TLS answer") << QByteArray("HTTP/1.0 400 Bad Request\r\n\r\n") << false;
  // With no bytes to send, the listener installs no readyRead handler and only aborts the
  // connection.
  QTest::newRow("closed at once") << QByteArray() << true;
}

// A handshake that fails is reported when it fails, not when the time limit runs out: with a
// limit of a minute the answer must come long before it.
void LatencyTest::failedHandshakeEndsAtOnce() {
  QFETCH(QByteArray, garbage);
  QFETCH(bool, closeAtOnce);
  Listener server(garbage, closeAtOnce);
  // The outer wait of 30 s is half the probe's own limit of 60 s, so a probe that sits out its
  // limit shows up as an empty result.
  auto probe = probeWithin(probeServer(server.endpoint(QString("x.test")), 60s), 30000);
  QVERIFY2(probe, "the probe waited for its time limit");
  QCOMPARE(probe->first, CheckResult::tlsFailed);
  QVERIFY(!probe->second);
}

void LatencyTest::measureRunsOnceInTwoMinutes() {
  Listener a;
  LatencyController latency;
  latency.probeTimeout = 500ms;
  QList<AppServer> servers{serverAt("1", "Berlin", a.endpoint()),
                           serverAt("2", "Munich", ServerEndpoint{"127.0.0.1", closedPort(), {}}),
                           serverAt("3", "Hamburg", std::nullopt)};
  // The coroutine runs inside this call up to its first suspension, so measuring() is already true
  // before anything awaits the task.
  auto first = latency.measure(servers);
  QVERIFY(latency.measuring());
  waitTask(latency.measure(servers));  // returns at once while one runs
  waitTask(std::move(first));
  QVERIFY(!latency.measuring());
  QVERIFY(latency.lastMeasured());
  // serverAt gives each server the country code DE, which is the first half of these location
  // keys.
  QVERIFY(latency.ms("DE|Berlin").has_value());
  // A refused server is measured but has no time, unlike a location that was never part of a run.
  QVERIFY(latency.measured("DE|Munich"));
  QVERIFY(!latency.ms("DE|Munich"));
  QVERIFY(latency.measured("DE|Hamburg"));
  QVERIFY(!latency.measured("DE|Nowhere"));
  // Retries, because the listener may count the connection only after measure has ended.
  QTRY_COMPARE(a.accepted, 1);
  waitTask(latency.measure(servers));
  // The second run falls into the default pause of 120 s. The wait gives an unwanted connection
  // time to be counted before the number is compared.
  QTest::qWait(100);
  QCOMPARE(a.accepted, 1);
  // Without a pause the same call probes again, and the count goes from 1 to 2.
  latency.pause = 0ms;
  waitTask(latency.measure(servers));
  QTRY_COMPARE(a.accepted, 2);
}

void LatencyTest::checkServersKeepsOrder() {
  Listener a;
  // The one reachable server stands between two that are not, so results in any order other than
  // the input's would fail the comparisons below.
  QList<AppServer> servers{serverAt("none", "A", std::nullopt), serverAt("ok", "B", a.endpoint()),
                           serverAt("down", "C", ServerEndpoint{"127.0.0.1", closedPort(), {}})};
  QList<ServerCheck> checks = waitTask(checkServers(servers, 1s));
  QCOMPARE(checks.size(), 3);
  QCOMPARE(checks[0].result, CheckResult::unreachable);
  QCOMPARE(checks[1].result, CheckResult::ok);
  QCOMPARE(checks[2].result, CheckResult::unreachable);
  QCOMPARE(a.accepted, 1);
  // One ok among failures gives someBlocked; the all-or-nothing cases are in the advice test.
  QCOMPARE(adviceFor(checks), CheckAdvice::someBlocked);
}

void LatencyTest::advice() {
  // No list at all and an empty list are different cases: the first means noService, the second
  // contains no failure and counts as allOk.
  QCOMPARE(adviceFor(std::nullopt), CheckAdvice::noService);
  QCOMPARE(adviceFor(QList<ServerCheck>{}), CheckAdvice::allOk);
  AppServer s = serverAt("x", "X", std::nullopt);
  QCOMPARE(adviceFor(QList<ServerCheck>{{s, CheckResult::ok, 3}}), CheckAdvice::allOk);
  // Different kinds of failure count alike: with no ok among them the advice is allBlocked.
  QCOMPARE(
      adviceFor(QList<ServerCheck>{{s, CheckResult::timeout, {}}, {s, CheckResult::tlsFailed, {}}}),
      CheckAdvice::allBlocked);
}

void LatencyTest::reportRows() {
  ServerCheck none{serverAt("s1", "Berlin", std::nullopt), CheckResult::unreachable, {}};
  // Compares the whole JSON text, so the order of the keys matters too. A server without an
  // endpoint is reported with an empty address and port 0, and a missing time as null.
  QCOMPARE(
      QString::fromStdString(none.toReport().dump()),
      R"({"serverId":"s1","name":"Berlin","protocol":"reality","address":"","port":0,"result":"unreachable","ms":null})");
  ServerCheck tls{serverAt("s2", "Paris", ServerEndpoint{"203.0.113.7", 443, QString("p.test")}),
                  CheckResult::tlsFailed,
                  {}};
  QCOMPARE(
      QString::fromStdString(tls.toReport().dump()),
      R"({"serverId":"s2","name":"Paris","protocol":"reality","address":"203.0.113.7","port":443,"result":"tls_failed","ms":null})");
  ServerCheck ok{serverAt("s3", "Rome", ServerEndpoint{"203.0.113.8", 8443, {}}), CheckResult::ok,
                 12};
  QVERIFY(ok.toReport()["ms"] == 12);
}

// Supplies a main with a QCoreApplication, which runs the event loop the sockets need without a
// display.
QTEST_GUILESS_MAIN(LatencyTest)

// A refused connection is reported when the refusal comes back, not when the time limit runs
// out: with a limit of a minute the answer must come long before it.
void LatencyTest::refusedConnectionEndsAtOnce() {
  const ServerEndpoint closed{"127.0.0.1", closedPort(), std::nullopt};
  auto latency = probeWithin(tcpLatency(closed, 60s), 30000);
  QVERIFY2(latency, "the latency measurement waited for its time limit");
  QVERIFY(!*latency);
  auto probe = probeWithin(probeServer(closed, 60s), 30000);
  QVERIFY2(probe, "the server check waited for its time limit");
  // A refusal has to be told apart from a timeout, although neither gives a connection.
  QCOMPARE(probe->first, CheckResult::unreachable);
}
