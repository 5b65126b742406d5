/*
 * Tests the engine against a scripted child process instead of the real bridge. Each script is
 * JSON: "hello" acts before any request, "replies" answer requests one by one, "default" answers
 * the others, and $ID becomes the request's id. Harness writes the script, launches the child
 * through the engine's own launcher hook and counts the launches. The tests then check results,
 * emitted statuses and the request lines the child recorded.
 */
#include "service_vpn_engine_test.h"

#include <QCoro/QCoroProcess>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "test_support.h"
#include "vpn/service_vpn_engine.h"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// The engine over the scripted stand-in bridge; counts how often a bridge was started.
// Hands the child over only once it has ended, as a quick exit can be by the time Qt reports
// the start.
QCoro::Task<std::unique_ptr<QProcess>> launchAndAwaitEnd(QStringList arguments) {
  // Goes through the real launchProcess(), so only the moment of the handover differs from the
  // normal path.
  std::unique_ptr<QProcess> process = co_await launchProcess(KESTRUNE_FAKE_BRIDGE, arguments);
  // The result is ignored: a child still running after ten seconds is handed over all the same.
  co_await qCoro(process.get()).waitForFinished(std::chrono::seconds(10));
  co_return process;
}

// Members are destroyed in reverse order, so the engine goes before the counter its launcher
// writes to and before the folder that holds the script. The launcher captures `this`, so a
// Harness must stay where it was built.
struct Harness {
  QTemporaryDir dir;
  int launches = 0;
  std::unique_ptr<ServiceVpnEngine> engine;

  explicit Harness(const QByteArray& script, bool handOverEnded = false) {
    writeFile(scriptPath(), script);
    QString s = scriptPath(), r = recordPath();
    engine = std::make_unique<ServiceVpnEngine>([this, s, r, handOverEnded] {
      ++launches;
      return handOverEnded ? launchAndAwaitEnd({s, r})
                           : launchProcess(KESTRUNE_FAKE_BRIDGE, {s, r});
    });
  }
  QString scriptPath() const { return dir.path() + "/script.json"; }
  QString recordPath() const { return dir.path() + "/record.txt"; }
  QList<QByteArray> record() const {
    QList<QByteArray> lines = readFile(recordPath()).split('\n');
    // The record ends with a line feed, so splitting "a\nb\n" gives a third, empty element that is
    // no request.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }
};

QByteArray statusReply() {
  return R"({"default":{"send":["{\"id\":$ID,\"result\":{\"state\":\"connected\",\"since\":1700000000000,\"session\":\"s\"}}"]}})";
}

}  // namespace

void EngineTest::idsStartAtOnePerBridgeAndOpenIsShared() {
  Harness h(R"({"replies":[{"send":["{\"id\":$ID,\"result\":null}"]},
                           {"send":["{\"id\":$ID,\"result\":null}"]},
                           {"exit":0}],
               "default":{"send":["{\"id\":$ID,\"result\":null}"]}})");
  // Both requests are issued before either is awaited. The first begins the launch and the second
  // finds it under way, which is what the count of 1 below proves.
  auto first = h.engine->stop();
  auto second = h.engine->forget();
  waitTask(std::move(first));
  waitTask(std::move(second));
  QCOMPARE(h.launches, 1);
  // The third request ends the bridge: the call fails as "stopped", which stop() swallows.
  waitTask(h.engine->stop());
  // The bridge has closed, so this request launches a second child. Its ids begin again, which
  // gives 1, 2, 3, 1 in the record that both children append to.
  waitTask(h.engine->stop());
  QCOMPARE(h.launches, 2);
  QCOMPARE(h.record(),
           (QList<QByteArray>{R"({"id":1,"method":"stop"})", R"({"id":2,"method":"forget"})",
                              R"({"id":3,"method":"stop"})", R"({"id":1,"method":"stop"})"}));
}

void EngineTest::errorMapping() {
  // One reply per call below, in order. An UNAVAILABLE code without a message uses the code as its
  // message; an error with no code, or with another code, becomes VpnStartFailed, even when a null
  // result stands beside it.
  Harness h(R"({"replies":[
      {"send":["{\"id\":$ID,\"error\":{\"code\":\"UNAVAILABLE\"}}"]},
      {"send":["{\"id\":$ID,\"error\":{\"message\":\"no code\"}}"]},
      {"send":["{\"id\":$ID,\"error\":{\"code\":\"START_FAILED\",\"message\":\"m\"},\"result\":null}"]},
      {"send":["{\"id\":$ID,\"error\":{\"code\":\"UNAVAILABLE\",\"message\":\"busy elsewhere\"}}"]},
      {"send":["{\"id\":$ID,\"error\":{\"code\":\"BAD_REQUEST\"}}"]}]})");
  auto unavailable =
      caught<VpnUnavailable>(failureOf(h.engine->start("{}", h.dir.path(), "n", "s")));
  QVERIFY(unavailable);
  QCOMPARE(unavailable->message, "UNAVAILABLE");
  QVERIFY(caught<VpnStartFailed>(failureOf(h.engine->start("{}", h.dir.path(), "n", "s"))));
  QVERIFY(caught<VpnStartFailed>(failureOf(h.engine->start("{}", h.dir.path(), "n", "s"))));
  unavailable = caught<VpnUnavailable>(failureOf(h.engine->start("{}", h.dir.path(), "n", "s")));
  QCOMPARE(unavailable->message, "busy elsewhere");
  // stop() swallows only unavailability.
  QVERIFY(caught<VpnStartFailed>(failureOf(h.engine->stop())));
}

void EngineTest::serviceNotRunningEndsEveryCall() {
  // The empty first step leaves request 1 unanswered, so it is still pending when request 2 makes
  // the child exit with code 3. Both must fail in the same way.
  Harness h(R"({"replies":[{}, {"exit":3}]})");
  auto waiting = h.engine->start("{}", h.dir.path(), "n", "s");
  auto ending = h.engine->start("{}", h.dir.path(), "n", "s");
  auto a = caught<VpnServiceNotRunning>(failureOf(std::move(waiting)));
  auto b = caught<VpnServiceNotRunning>(failureOf(std::move(ending)));
  QVERIFY(a && b);
  QCOMPARE(a->message, QString::fromUtf8("The VPN service isn\xE2\x80\x99t running"));
  // Any other end of the bridge.
  Harness other(R"({"replies":[{"exit":1}]})");
  auto stopped =
      caught<VpnUnavailable>(failureOf(other.engine->start("{}", h.dir.path(), "n", "s")));
  // The first child has ended, so this call gets a new one that plays the script from the start
  // and exits with 1 again. Exit code 1 must not be taken for a service that isn't running.
  QVERIFY(stopped && !caught<VpnServiceNotRunning>(
                         failureOf(other.engine->start("{}", "/nonexistent", "n", "s"))));
  QCOMPARE(stopped->message, "The VPN service stopped");
  // current() reads unavailability as disconnected.
  Harness gone(R"({"replies":[{"exit":3}]})");
  // The same exit code 3 that makes start() throw is an ordinary answer here, because current()
  // catches VpnUnavailable and its subclass with it.
  QCOMPARE(waitTask(gone.engine->current()), VpnStatus::disconnectedStatus());
}

void EngineTest::endOfBridgeStatus() {
  Harness h(
      R"({"hello":{"send":["{\"event\":\"status\",\"status\":{\"state\":\"connected\",\"since\":1700000000000,\"session\":\"x\"}}"]},
               "replies":[{"exit":0}]})");
  QList<VpnStatus> seen;
  // Connecting is what launches the bridge here: no request has been made, yet the "hello" status
  // must arrive.
  connect(h.engine.get(), &VpnEngine::status, this,
          [&seen](const VpnStatus& s) { seen.append(s); });
  QTRY_COMPARE(seen.size(), 1);
  QCOMPARE(seen[0].state, VpnState::connected);
  QCOMPARE(seen[0].since->toMSecsSinceEpoch(), 1700000000000);
  QCOMPARE(seen[0].session, "x");
  // This request makes the child exit. The last status was connected, so the engine adds a
  // disconnected one of its own, the second entry in the list.
  waitTask(h.engine->stop());
  QTRY_COMPARE(seen.size(), 2);
  QCOMPARE(seen[1], VpnStatus::disconnectedStatus());

  // The last status is already disconnected when this child ends, so the engine must not emit
  // another.
  Harness quiet(
      R"({"hello":{"send":["{\"event\":\"status\",\"status\":{\"state\":\"disconnected\"}}"]},
                   "replies":[{"exit":0}]})");
  QList<VpnStatus> quietSeen;
  connect(quiet.engine.get(), &VpnEngine::status, this,
          [&quietSeen](const VpnStatus& s) { quietSeen.append(s); });
  QTRY_COMPARE(quietSeen.size(), 1);
  waitTask(quiet.engine->stop());
  // An absence can't be awaited, so the test gives a surplus status 200 ms to show up before it
  // counts.
  QTest::qWait(200);
  QCOMPARE(quietSeen.size(), 1);
}

void EngineTest::outputEndsBeforeTheExitCode() {
  // The output ends first and the exit code 3 follows: the waiting call still learns that the
  // service is not running.
  Harness soon(R"({"replies":[{"closeOutput":true,"delayMs":300,"exit":3}]})");
  QVERIFY(
      caught<VpnServiceNotRunning>(failureOf(soon.engine->start("{}", "/nonexistent", "n", "s"))));
}

void EngineTest::bridgeEndedBeforeItIsRead() {
  // The bridge finds no service and exits 3 before it reads a line; whether the child is still
  // running when the engine takes it over or not, every call learns that the service is not
  // running.
  for (bool handOverEnded : {false, true}) {
    Harness h(R"({"hello":{"exit":3}})", handOverEnded);
    auto start =
        caught<VpnServiceNotRunning>(failureOf(h.engine->start("{}", "/nonexistent", "n", "s")));
    QVERIFY2(start, handOverEnded ? "handed over ended" : "handed over running");
    QCOMPARE(start->message, QString::fromUtf8("The VPN service isn\xE2\x80\x99t running"));
    QVERIFY(
        caught<VpnServiceNotRunning>(failureOf(h.engine->start("{}", "/nonexistent", "n", "s"))));
    QCOMPARE(waitTask(h.engine->current()), VpnStatus::disconnectedStatus());
    // Two starts and one current() each found the previous bridge closed, so each launched its
    // own.
    QCOMPARE(h.launches, 3);
  }
  // A child without separate standard streams is still refused.
  ServiceVpnEngine merged([]() -> QCoro::Task<std::unique_ptr<QProcess>> {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(KESTRUNE_FAKE_BRIDGE, {"/nonexistent", "/nonexistent"});
    process->waitForStarted(5000);
    co_return process;
  });
  // open() translates only ProcessStartError, so this logic_error passes through bridge() and
  // _call() to the caller unchanged.
  auto refused = caught<std::logic_error>(failureOf(merged.start("{}", "/nonexistent", "n", "s")));
  QVERIFY(refused);
  QCOMPARE(QString(refused->what()), "stdio is not connected");
}

void EngineTest::junkLinesAreDropped() {
  // One request draws the whole list. The lines before the status events must be ignored without
  // ending the bridge, and the true reply comes last, with its "\r" and "\n" in separate writes.
  Harness h(R"({"default":{"send":[
      "garbage", "[1,2]", "{\"id\":999,\"result\":1}", {"hex":"7b22696422ff0a"},
      "{\"event\":\"status\",\"status\":{\"state\":\"sideways\"}}",
      "{\"event\":\"status\",\"status\":{\"state\":\"connecting\",\"since\":\"soon\"}}",
      "{\"event\":\"status\",\"status\":{\"state\":\"connected\"}}",
      {"raw":"{\"id\":$ID,\"result\":{\"state\":\"connecting\"}}\r"},
      {"raw":"\n"}]}})");
  QList<VpnStatus> seen;
  connect(h.engine.get(), &VpnEngine::status, this,
          [&seen](const VpnStatus& s) { seen.append(s); });
  // The reply says connecting while the last valid event says connected, so this shows that the
  // result comes from the reply and not from the event stream.
  VpnStatus s = waitTask(h.engine->current());
  QCOMPARE(s.state, VpnState::connecting);
  QVERIFY(!s.since);
  // The malformed "since" is dropped; the unknown state reads as disconnected.
  QTRY_COMPARE(seen.size(), 2);
  // "sideways" matches no state name, so fromMap() leaves the default state in place.
  QCOMPARE(seen[0].state, VpnState::disconnected);
  QCOMPARE(seen[1].state, VpnState::connected);
  QVERIFY(!seen[1].since);
  // The "\r\n" split across two writes was one line ending: the next request still works.
  QCOMPARE(waitTask(h.engine->current()).state, VpnState::connecting);
  QCOMPARE(h.launches, 1);
}

void EngineTest::missingBridge() {
  // The folder doesn't exist, so each launch fails and open() turns that into VpnUnavailable. The
  // calls below show how each method treats it: current() reads disconnected, start() throws,
  // traffic() is empty and stop() succeeds.
  auto engine = ServiceVpnEngine::beside("/nonexistent/dir/client");
  QCOMPARE(waitTask(engine->current()), VpnStatus::disconnectedStatus());
  auto failure = caught<VpnUnavailable>(failureOf(engine->start("{}", "/nonexistent", "n", "s")));
  QVERIFY(failure);
  // Only the prefix is compared, since the rest is the system's own error text.
  QVERIFY2(failure->message.startsWith("No VPN bridge beside the app: "),
           qPrintable(failure->message));
  QVERIFY(!waitTask(engine->traffic()));
  waitTask(engine->stop());  // nothing to stop
}

void EngineTest::startSendsListsInBase64() {
  Harness h(R"({"default":{"send":["{\"id\":$ID,\"result\":{\"ignored\":true}}"]}})");
  // The length is given because the first byte is zero and would otherwise end the literal. No
  // geosite.dat is written, so that list must go out as an empty string.
  writeFile(h.dir.path() + "/geo/geoip.dat", QByteArray("\x00\x01\xfe\xff", 4));
  waitTask(h.engine->start(R"({"log":{}})", h.dir.path() + "/geo", "Berlin", "session"));
  // The whole line is compared as text, so the order in which start() fills its parameters is part
  // of what is tested.
  QCOMPARE(
      h.record().last(),
      R"({"id":1,"method":"start","params":{"config":"{\"log\":{}}","name":"Berlin","session":"session","geoip":"AAH+/w==","geosite":""}})");
}

void EngineTest::traffic() {
  // The replies in turn: a fraction, which is cut to 7 while the absent "up" reads as 0; an array
  // instead of an object; a counter given as a string; and an exit without a reply. The last three
  // must all give no counters.
  Harness h(R"({"replies":[{"send":["{\"id\":$ID,\"result\":{\"down\":7.9}}"]},
                           {"send":["{\"id\":$ID,\"result\":[1]}"]},
                           {"send":["{\"id\":$ID,\"result\":{\"up\":\"1\"}}"]},
                           {"exit":0}]})");
  auto counters = waitTask(h.engine->traffic());
  QVERIFY(counters);
  QCOMPARE(counters->up, 0);
  QCOMPARE(counters->down, 7);
  QVERIFY(!waitTask(h.engine->traffic()));
  QVERIFY(!waitTask(h.engine->traffic()));
  QVERIFY(!waitTask(h.engine->traffic()));
}

void EngineTest::firstListenerStartsTheBridge() {
  Harness h(statusReply());
  // Leaves time for an unwanted launch to show: building the engine must not start a bridge.
  QTest::qWait(50);
  QCOMPARE(h.launches, 0);
  connect(h.engine.get(), &VpnEngine::status, this, [](const VpnStatus&) {});
  // A second listener must not cause a second launch.
  connect(h.engine.get(), &VpnEngine::status, this, [](const VpnStatus&) {});
  QTRY_COMPARE(h.launches, 1);
  QCOMPARE(waitTask(h.engine->current()).session, "s");
  QCOMPARE(h.launches, 1);
}

// Destroyed while the bridge is still starting: the child that comes up afterwards is ended
// (its input closed), and the call that started it fails as unavailable instead of reaching a
// bridge that belongs to nobody.
void EngineTest::destroyedWhileTheBridgeStarts() {
  QTemporaryDir dir;
  writeFile(dir.path() + "/script.json", statusReply());
  Deferred<> gate;  // holds the launch until the engine is gone
  QPointer<QProcess> child;
  QStringList args{dir.path() + "/script.json", dir.path() + "/record.txt"};
  // The captures live in the closure, not in the coroutine's frame. The copy of the launcher that
  // open() keeps is what holds them once the engine is gone.
  auto launch = [gate, args, &child]() -> QCoro::Task<std::unique_ptr<QProcess>> {
    co_await gate;
    std::unique_ptr<QProcess> process = co_await launchProcess(KESTRUNE_FAKE_BRIDGE, args);
    // A QPointer becomes null when its object is deleted, so it shows later whether the process
    // object was released.
    child = process.get();
    co_return process;
  };
  auto engine = std::make_unique<ServiceVpnEngine>(launch);
  auto status = std::make_shared<std::optional<VpnStatus>>();
  // The task and its target are parameters, so they are kept in the coroutine's frame while it is
  // suspended; captures of this temporary lambda would not be.
  auto run = [](QCoro::Task<VpnStatus> call, auto into) -> QCoro::Task<> {
    *into = co_await std::move(call);
  };
  run(engine->current(), status);  // now waiting at the gate
  // Destroys the engine while current() is suspended in the launch, which clears the flag that
  // open() and bridge() check on resuming.
  engine.reset();
  gate.resolve();
  // Once the gate opens, open() ends the child and bridge() throws VpnUnavailable, which current()
  // turns into the disconnected status expected here.
  QTRY_VERIFY(status->has_value());
  QCOMPARE(**status, VpnStatus::disconnectedStatus());
  QVERIFY2(!child, "the child is still held");
  // The child must not have received the request that launched it.
  QVERIFY(readFile(dir.path() + "/record.txt").isEmpty());
}

QTEST_GUILESS_MAIN(EngineTest)
