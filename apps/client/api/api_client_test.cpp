/*
 * Runs ApiClient against local HTTP doubles and checks what it sends, which address it turns to
 * next, and how answers become results or exceptions. The tests build Peers that log into a shared
 * order list, point a client at their addresses and run calls to the end with waitTask() or
 * failureOf(). They then compare the recorded requests, the order of the peers asked and
 * activeIndex(). The order list is declared before the Peers because they write to it through a
 * plain pointer.
 */
#include "api/api_client.h"

#include <QTcpSocket>
#include <QTest>

#include "http_double.h"
#include "test_support.h"

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

// Fixed values that headersInOrder() expects again in the x-device headers; the platform also
// shows up in the query of update().
DeviceIdentity identity() {
  DeviceIdentity id;
  id.deviceId = "dev-1";
  id.platform = "linux";
  id.osVersion = "12";
  id.model = "Debian GNU/Linux 12 (bookworm)";
  return id;
}

// A base address whose behaviour a test switches: answer, never answer, or drop the connection.
struct Peer {
  enum Mode { answer, silent, drop };
  Mode mode = answer;
  HttpDouble::Reply reply{200, R"({"ok":true})"};
  int index = 0;
  // Not owned, and shared by the peers of a test, so one list shows the order across addresses.
  QList<int>* order = nullptr;
  std::unique_ptr<HttpDouble> http;
  std::unique_ptr<QTcpServer> dropper;

  // The handler captures this, so a Peer has to stay where it was constructed. It reads mode and
  // reply at each request, which lets a test change them between calls.
  explicit Peer(int i, QList<int>* log) : index(i), order(log) {
    http = std::make_unique<HttpDouble>([this](const HttpDouble::Request&) {
      // Logged before the mode takes effect, so requests that are dropped or left unanswered count
      // as well.
      order->append(index);
      HttpDouble::Reply r = reply;
      r.silent = mode == silent;
      r.drop = mode == drop;
      return r;
    });
  }
  QUrl url() const { return QUrl(QString::fromLatin1(http->baseUrl())); }
};

// The short default limit keeps tests with silent peers quick: three silent addresses take about
// 900 ms.
std::unique_ptr<ApiClient> clientFor(const QList<QUrl>& bases,
                                     std::chrono::milliseconds timeout = 300ms) {
  return std::make_unique<ApiClient>(bases, identity(), QList<QSslCertificate>{}, timeout);
}

// Fails at connection level without waiting for the time limit, unlike a silent peer.
QUrl refusingAddress() { return QUrl("http://127.0.0.1:" + QString::number(closedPort())); }

}  // namespace

class ApiClientTest : public QObject {
  Q_OBJECT
 private slots:
  void headersInOrder();
  void failoverStartsAtActiveIndex();
  void timeoutThenErrorStopsThere();
  void emptyAddressListIsNetwork();
  void emptyBodiesGiveNone();
  void errorBodies_data();
  void errorBodies();
  void unauthorizedRunsOncePerCallWithToken();
  void removeDeviceEncodesTheId();
  void updateNotFoundIsNone();
  void resolveUsesActiveAddress();
  void destroyedWhileWaiting();
};

void ApiClientTest::headersInOrder() {
  QList<int> order;
  Peer peer(0, &order);
  auto api = clientFor({peer.url()});
  api->token = "tok";
  waitTask(api->requestCode("a@b.c", "de"));
  const HttpDouble::Request& r = peer.http->requests.last();
  QCOMPARE(r.method, "POST");
  QCOMPARE(r.target, "/v1/app/auth/email/request");
  QCOMPARE(r.body, R"({"email":"a@b.c","language":"de"})");
  QList<QByteArray> ours;
  for (const auto& [name, value] : r.headers) {
    // Qt adds headers of its own, such as Host; the filter keeps those the client sets, in the
    // order they arrived.
    if (name == "accept" || name == "content-type" || name == "authorization" ||
        name.startsWith("x-")) {
      ours.append(name + ": " + value);
    }
  }
  QCOMPARE(ours, (QList<QByteArray>{
                     "accept: application/json", "content-type: application/json; charset=utf-8",
                     "authorization: Bearer tok", "x-device-id: dev-1", "x-device-platform: linux",
                     "x-device-os-version: 12", "x-device-model: Debian GNU/Linux 12 (bookworm)",
                     "x-app-version: 0.1.2"}));

  // Without a token and a body the two headers that depend on them have to disappear.
  api->token.reset();
  waitTask(api->send("GET", "me"));
  const HttpDouble::Request& g = peer.http->requests.last();
  QVERIFY(g.header("content-type").isEmpty());
  QVERIFY(g.header("authorization").isEmpty());
}

void ApiClientTest::failoverStartsAtActiveIndex() {
  QList<int> order;
  Peer a(0, &order), b(1, &order), c(2, &order);
  auto api = clientFor({refusingAddress(), a.url(), c.url()});
  // Refused, then an answer from the second address.
  waitTask(api->send("GET", "me"));
  // activeIndex() counts places in the client's list, where a stands second, and not the index
  // given to the Peer.
  QCOMPARE(api->activeIndex(), 1);

  auto api3 = clientFor({a.url(), b.url(), c.url()});
  a.mode = Peer::drop;
  b.mode = Peer::drop;
  order.clear();
  waitTask(api3->send("GET", "me"));  // a and b drop: c answers
  QCOMPARE(api3->activeIndex(), 2);
  // Qt's HTTP layer resends once on a connection closed before any answer; the addresses
  // themselves are still tried in order, each once.
  order.erase(std::unique(order.begin(), order.end()), order.end());
  QCOMPARE(order, (QList<int>{0, 1, 2}));

  // The previous call left the active index at 2, so this round begins at c and wraps around to a
  // and b.
  a.mode = b.mode = c.mode = Peer::silent;
  order.clear();
  auto failure = caught<ApiException>(failureOf(api3->send("GET", "me")));
  QVERIFY(failure);
  QCOMPARE(failure->code, "NETWORK");
  QCOMPARE(failure->message, "No API address could be reached");
  // No HTTP answer arrived, so there is no status to report.
  QVERIFY(!failure->statusCode);
  QCOMPARE(order, (QList<int>{2, 0, 1}));
  // A round in which no address answers leaves the active index as it was.
  QCOMPARE(api3->activeIndex(), 2);
}

// A timeout moves the call on to b, but the 500 from b is an answer and ends it, so c is not
// asked.
void ApiClientTest::timeoutThenErrorStopsThere() {
  QList<int> order;
  Peer a(0, &order), b(1, &order), c(2, &order);
  a.mode = Peer::silent;
  b.reply = {500, R"({"code":"SERVER_BROKE","message":"no"})"};
  auto api = clientFor({a.url(), b.url(), c.url()});
  auto failure = caught<ApiException>(failureOf(api->send("GET", "servers")));
  QVERIFY(failure);
  QCOMPARE(failure->code, "SERVER_BROKE");
  QCOMPARE(failure->statusCode, 500);
  QCOMPARE(api->activeIndex(), 1);
  QCOMPARE(order, (QList<int>{0, 1}));
}

// With nothing to try, the call ends in the same error as when no address answers.
void ApiClientTest::emptyAddressListIsNetwork() {
  auto api = clientFor({});
  auto failure = caught<ApiException>(failureOf(api->me()));
  QVERIFY(failure);
  QCOMPARE(failure->code, "NETWORK");
}

void ApiClientTest::emptyBodiesGiveNone() {
  QList<int> order;
  Peer p(0, &order);
  auto api = clientFor({p.url()});
  // Both a 204 and a 200 without content give no value, since send() looks at the body and not at
  // the exact status.
  p.reply = {204, ""};
  QVERIFY(!waitTask(api->send("POST", "auth/logout")));
  p.reply = {200, ""};
  QVERIFY(!waitTask(api->send("GET", "me")));
  // A record is expected: no body is a type error, not an ApiException.
  QVERIFY(caught<JsonTypeError>(failureOf(api->me())));
}

void ApiClientTest::errorBodies_data() {
  QTest::addColumn<int>("status");
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<QString>("code");
  QTest::addColumn<QString>("message");
  QTest::addColumn<int>("retryAfter");  // -1: none
  QTest::addColumn<int>("devices");     // -1: none
  // Not JSON at all, so code and message both come from the fallback.
  QTest::newRow("plain text") << 503 << QByteArray("Service Unavailable") << "HTTP_503"
                              << "Request failed" << -1 << -1;
  QTest::newRow("rate limited") << 429 << QByteArray(R"({"code":"RATE_LIMITED","retryAfter":42})")
                                << "RATE_LIMITED"
                                << "Request failed" << 42 << -1;
  // A null code counts as absent and is replaced, while the valid message beside it is kept.
  QTest::newRow("null code") << 502 << QByteArray(R"({"code":null,"message":"m"})") << "HTTP_502"
                             << "m" << -1 << -1;
  // Well-formed JSON, but not an object, which is treated like plain text.
  QTest::newRow("array body") << 400 << QByteArray("[1]") << "HTTP_400"
                              << "Request failed" << -1 << -1;
  // The last column is the number of entries in the devices list, here 1, and not the limit.
  QTest::newRow("device limit")
      << 403
      << QByteArray(
             R"({"code":"DEVICE_LIMIT_REACHED","message":"m","devices":{"limit":1,"devices":[{"id":"d","addedAt":"2026-01-01T00:00:00Z","current":false}]}})")
      << "DEVICE_LIMIT_REACHED"
      << "m" << -1 << 1;
  // The limit is text instead of a number. One malformed field discards the whole body, so even
  // the readable code gives way to HTTP_403.
  QTest::newRow("malformed devices")
      << 403 << QByteArray(R"({"code":"DEVICE_LIMIT_REACHED","devices":{"limit":"1"}})")
      << "HTTP_403"
      << "Request failed" << -1 << -1;
  // The same rule for retryAfter: "42" as text is not converted, and RATE_LIMITED is lost with it.
  QTest::newRow("retryAfter text")
      << 429 << QByteArray(R"({"code":"RATE_LIMITED","retryAfter":"42"})") << "HTTP_429"
      << "Request failed" << -1 << -1;
}

void ApiClientTest::errorBodies() {
  QFETCH(int, status);
  QFETCH(QByteArray, body);
  QFETCH(QString, code);
  QFETCH(QString, message);
  QFETCH(int, retryAfter);
  QFETCH(int, devices);
  QList<int> order;
  Peer p(0, &order);
  // The JSON rows are served as text/plain too, which shows that the body is parsed whatever its
  // content type.
  p.reply = {status, body, "text/plain"};
  auto api = clientFor({p.url()});
  auto failure = caught<ApiException>(failureOf(api->send("GET", "servers")));
  QVERIFY(failure);
  QCOMPARE(failure->code, code);
  QCOMPARE(failure->message, message);
  QCOMPARE(failure->statusCode, status);
  QCOMPARE(failure->retryAfter.value_or(-1), retryAfter);
  QCOMPARE(failure->devices ? int(failure->devices->devices.size()) : -1, devices);
  QCOMPARE(failure->toString(), "ApiException(" + code + ", " + message + ")");
}

void ApiClientTest::unauthorizedRunsOncePerCallWithToken() {
  QList<int> order;
  Peer a(0, &order), b(1, &order);
  a.reply = b.reply = {401, R"({"code":"UNAUTHORIZED"})"};
  auto api = clientFor({a.url(), b.url()});
  int runs = 0;
  api->onUnauthorized = [&runs] { ++runs; };
  // No token was sent, so this 401 reports no lost session and the callback stays silent.
  QVERIFY(caught<ApiException>(failureOf(api->me())));
  QCOMPARE(runs, 0);
  api->token = "t";
  auto failure = caught<ApiException>(failureOf(api->me()));
  QCOMPARE(failure->statusCode, 401);
  QCOMPARE(runs, 1);
  // Two calls made two requests: each 401 ended its call at a, without going on to b.
  QCOMPARE(order.size(), 2);  // an answer is never retried elsewhere
}

void ApiClientTest::removeDeviceEncodesTheId() {
  QList<int> order;
  Peer p(0, &order);
  p.reply = {200, R"({"limit":3,"devices":[]})"};
  auto api = clientFor({p.url()});
  Devices left = waitTask(api->removeDevice("a/b c"));
  QCOMPARE(left.limit, 3);
  QCOMPARE(p.http->requests.last().method, "DELETE");
  // The slash arrives as %2F and the space as %20, so the id cannot add a path segment.
  QCOMPARE(p.http->requests.last().target, "/v1/app/devices/a%2Fb%20c");
}

void ApiClientTest::updateNotFoundIsNone() {
  QList<int> order;
  Peer p(0, &order);
  p.reply = {404, R"({"code":"NOT_FOUND"})"};
  auto api = clientFor({p.url()});
  QVERIFY(!waitTask(api->update()));
  QCOMPARE(p.http->requests.last().target, "/v1/app/update?platform=linux");
  // Still a 404, but with another code, so update() has to throw instead of reporting that there
  // is no update.
  p.reply = {404, R"({"code":"GONE"})"};
  QVERIFY(caught<ApiException>(failureOf(api->update("x86"))));
  QCOMPARE(p.http->requests.last().target, "/v1/app/update?platform=linux&abi=x86");
  p.reply = {200, R"({"version":"0.2.0","minVersion":"0.1.0","downloadPath":"/d/k.exe"})"};
  QCOMPARE(waitTask(api->update())->version, "0.2.0");
}

void ApiClientTest::resolveUsesActiveAddress() {
  QList<int> order;
  Peer p(0, &order);
  auto api = clientFor({refusingAddress(), QUrl(p.url().toString() + "/base/")});
  // Nothing has been sent yet, so this resolves against the refusing address; only the path is
  // compared.
  QCOMPARE(api->resolve("/de/account").path(), "/de/account");
  waitTask(api->send("GET", "me"));
  QCOMPARE(api->activeIndex(), 1);
  QCOMPARE(api->resolve("/x").port(), p.url().port());
  // The "/base/" of the address is gone, because the API path is absolute.
  QCOMPARE(p.http->requests.last().target, "/v1/app/me");
}

// A client destroyed while a request waits for its answer drops the request with it: the time
// limit that runs out later neither resumes it nor sends it on to the next address.
void ApiClientTest::destroyedWhileWaiting() {
  QList<int> order;
  Peer silent(0, &order), next(1, &order);
  silent.mode = Peer::silent;
  auto client = clientFor({silent.url(), next.url()}, 200ms);
  // Shared with the coroutine, which can stay suspended after this function has returned.
  auto ended = std::make_shared<bool>(false);
  // The lambda captures nothing and takes its state as parameters: those are copied into the
  // coroutine frame, while captures would live in the lambda object.
  auto run = [](QCoro::Task<std::optional<Json>> call,
                std::shared_ptr<bool> done) -> QCoro::Task<> {
    try {
      co_await std::move(call);
    } catch (...) {
    }
    *done = true;
  };
  run(client->send("GET", "me"), ended);
  // The request must have reached the peer first, so that the client is destroyed during the wait
  // for the response head.
  QVERIFY(QTest::qWaitFor([&] { return order.size() == 1; }, 5000));
  client.reset();
  QTest::qWait(600);  // three times the limit
  // A resumed call would have set this flag, whether it ended with a value or an exception.
  QVERIFY(!*ended);
  QCOMPARE(order, QList<int>{0});
}

// The event loop this sets up is needed by the sockets and timers; no GUI is.
QTEST_GUILESS_MAIN(ApiClientTest)
#include "api_client_test.moc"
