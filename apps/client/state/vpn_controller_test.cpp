/*
 * Runs the VPN controller against a scripted engine, an in-memory store, a real API client that
 * talks to a local HTTP double, and small list files in a temporary directory. A test sets the
 * server reply, stored values and engine outcomes on a Rig, then calls make(), which builds the
 * controller and waits for load(). Whatever load() is to find must therefore be in place before
 * make(). Results are read from three sides: the controller's getters, the calls the engine
 * recorded, and the raw values in the store.
 */
#include "state/vpn_controller.h"

#include <QTemporaryDir>
#include <QTest>

#include "http_double.h"
#include "state/vpn_controller_test.h"
#include "test_support.h"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// The engine as the controller sees it; each start takes the next scripted outcome.
class FakeEngine : public VpnEngine {
 public:
  // `ok` lets start() return and each other outcome makes it throw. `crash` throws a plain
  // std::logic_error, which is none of the VPN error types, to reach the handling of unexpected
  // failures.
  enum Outcome { ok, startFailed, unavailable, notRunning, crash };
  struct Start {
    QString config, directory, name, session;
    // The controller's own state at the moment of the call, which can no longer be read once the
    // attempt has ended.
    VpnState statusAtStart;
  };
  // Taken from the front, one per start. When the list runs out, further starts succeed.
  QList<Outcome> outcomes;
  QList<Start> starts;
  int stops = 0;
  // Counts status queries. Tests compare it with a value taken after make(), so that queries
  // during load() do not count.
  int currents = 0;
  VpnStatus currentStatus;
  // A report that overtakes the answer to the next status query.
  std::optional<VpnStatus> reportDuringCurrent;
  // Stays set, so every start sends the report, whatever its outcome.
  bool reportDisconnectedOnStart = false;
  // Set by Rig::make(). While it is empty, starts record `disconnected`.
  std::function<VpnState()> controllerState;

  QCoro::Task<VpnStatus> current() override {
    ++currents;
    // The exchange clears the field before the signal goes out, so one set value gives one report.
    // The controller gets the report first and the answer below second, which makes that answer
    // the older news.
    if (reportDuringCurrent) emit status(*std::exchange(reportDuringCurrent, std::nullopt));
    co_return VpnStatus(currentStatus);
  }
  QCoro::Task<> start(QString config, QString directory, QString name, QString session) override {
    if (reportDisconnectedOnStart) emit status(VpnStatus::disconnectedStatus());
    // Recorded before the outcome is applied, so failed starts count in `starts` as well.
    starts.append({config, directory, name, session,
                   controllerState ? controllerState() : VpnState::disconnected});
    Outcome o = outcomes.isEmpty() ? ok : outcomes.takeFirst();
    if (o == startFailed) throw VpnStartFailed();
    if (o == unavailable) throw VpnUnavailable("gone");
    if (o == notRunning) throw VpnServiceNotRunning();
    if (o == crash) throw std::logic_error("stdio is not connected");
    co_return;
  }
  QCoro::Task<> stop() override {
    ++stops;
    co_return;
  }
  QCoro::Task<> forget() override { co_return; }
  QCoro::Task<std::optional<TrafficCounters>> traffic() override { co_return std::nullopt; }
};

// The values go into the JSON unescaped and must not contain quotes. Two calls that differ only in
// `port` give the same server with a changed outbound, which is what the key change test needs.
QByteArray serverJson(const char* id, const char* name, const char* cc, int port = 443) {
  return QString(
             R"({"id":"%1","name":"%2","countryCode":"%3","protocol":"reality",)"
             R"("outbound":{"protocol":"vless","settings":{"vnext":[{"address":"203.0.113.9","port":%4}]}}})")
      .arg(id, name, cc)
      .arg(port)
      .toUtf8();
}

// An empty list gives `"servers":[]`, a valid reply without servers. The third direct rule names a
// list for which Rig writes no file, so it must not show up in the controller's rules.
QByteArray serverList(const QList<QByteArray>& servers) {
  QByteArray body = R"({"servers":[)";
  for (qsizetype i = 0; i < servers.size(); ++i) body += (i ? "," : "") + servers[i];
  body += R"(],"directRouting":["geoip:private","geosite:private","geosite:missing"],)"
          R"("expiresAt":"2030-01-01T00:00:00Z"})";
  return body;
}

// A controller over a fake engine, a real API client against a local double, real lists.
struct Rig {
  QTemporaryDir dir;
  // Read anew at each request, so a test can change the reply between two calls on the same
  // controller.
  HttpDouble::Reply serversReply;
  // Every request gets the same reply, whatever its path. The handler captures `this`, so a Rig
  // must stay where it was built.
  HttpDouble http{[this](const HttpDouble::Request&) { return serversReply; }};
  MemoryKeyValueStore store;
  FakeEngine engine;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<GeoData> geo;
  // Declared last and so destroyed first: the controller holds references to the API client,
  // engine, store and lists above.
  std::unique_ptr<VpnController> vpn;

  // Without `bases` the client talks to the local double. Passing an address of its own lets a
  // test make the client itself fail.
  explicit Rig(QList<QUrl> bases = {}) {
    // Two servers share the location "DE|Berlin" and one is at "FR|Paris", so choosing a location
    // narrows the list to a known count.
    serversReply = {200,
                    serverList({serverJson("a", "Berlin", "DE"), serverJson("b", "Berlin", "DE"),
                                serverJson("c", "Paris", "FR")})};
    // Short texts with distinct contents, so that a test can tell from the bytes of a merged file
    // which lists went in and in which order.
    writeFile(dir.path() + "/assets/geoip-private.dat", "IP;");
    writeFile(dir.path() + "/assets/geosite-private.dat", "SITE;");
    writeFile(dir.path() + "/assets/geosite-category-ads-all.dat", "ADS;");
    if (bases.isEmpty()) bases = {QUrl(QString::fromLatin1(http.baseUrl()))};
    DeviceIdentity id;
    id.deviceId = "d";
    id.platform = "linux";
    api = std::make_unique<ApiClient>(bases, id, QList<QSslCertificate>{},
                                      std::chrono::milliseconds(500));
    QString out = dir.path() + "/xray";
    // `out` is captured by value because the callback outlives this constructor.
    geo = std::make_unique<GeoData>(dir.path() + "/assets", [out] { return out; });
  }
  VpnController& make() {
    vpn = std::make_unique<VpnController>(*api, engine, store, *geo);
    // Hooked up before load() runs and looked up through the Rig at each start, so the engine sees
    // the current state rather than a copy.
    engine.controllerState = [this] { return vpn->status().state; };
    waitTask(vpn->load());
    return *vpn;
  }
};

}  // namespace

void VpnControllerTest::triesServersInOrderUntilOneStarts() {
  Rig rig;
  // Servers "a" and "b" fail and "c" runs, so three starts are expected, the last one named
  // "Paris".
  rig.engine.outcomes = {FakeEngine::startFailed, FakeEngine::startFailed, FakeEngine::ok};
  VpnController& vpn = rig.make();
  int notes = 0;
  connect(&vpn, &VpnController::changed, this, [&notes] { ++notes; });
  waitTask(vpn.connect());
  QCOMPARE(rig.engine.starts.size(), 3);
  QCOMPARE(rig.engine.starts[2].name, "Paris");
  QCOMPARE(vpn.server()->id, "c");
  QVERIFY(!vpn.problem());
  QVERIFY(!vpn.busy());
  QCOMPARE(vpn.status().state, VpnState::connecting);  // until the service reports
  QVERIFY(notes >= 2);
  // Only shipped lists reach the configuration; the session text carries the same rules.
  QCOMPARE(vpn.directRules(), (QStringList{"geoip:private", "geosite:private"}));
  // Parsing and dumping again removes differences in spacing, so the check is on content.
  Json session = Json::parse(rig.engine.starts[2].session.toStdString());
  QCOMPARE(
      QString::fromStdString(session.dump()),
      QString(
          R"({"server":{"id":"c","name":"Paris","countryCode":"FR","protocol":"reality",)"
          R"("outbound":{"protocol":"vless","settings":{"vnext":[{"address":"203.0.113.9","port":443}]}}},)"
          R"("directRules":["geoip:private","geosite:private"],"blockRules":[]})"));
  // Even the first, failed start was given a directory with the list files already in place.
  QCOMPARE(readFile(rig.engine.starts[0].directory + "/geoip.dat"), "IP;");
  Json config = Json::parse(rig.engine.starts[0].config.toStdString());
  QVERIFY(config["outbounds"][0]["tag"] == "proxy");
}

// Each row pairs a server reply and the engine's outcomes with the problem to show and the number
// of starts to expect. Enum values travel as int and are cast back in problems().
void VpnControllerTest::problems_data() {
  QTest::addColumn<int>("status");
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<QList<int>>("outcomes");
  QTest::addColumn<int>("problem");
  QTest::addColumn<int>("starts");
  using F = FakeEngine;
  QByteArray list = serverList(
      {serverJson("a", "A", "DE"), serverJson("b", "B", "DE"), serverJson("c", "C", "DE")});
  QTest::newRow("all fail") << 200 << list
                            << QList<int>{F::startFailed, F::startFailed, F::startFailed}
                            << int(VpnProblem::connectFailed) << 3;
  // A failed start moves on to the next server, but an unavailable VPN ends the attempt: of three
  // servers, the second throws and the third is not tried, hence 2 starts.
  QTest::newRow("second unavailable") << 200 << list << QList<int>{F::startFailed, F::unavailable}
                                      << int(VpnProblem::unavailable) << 2;
  // This also ends the attempt at once, with two servers left untried.
  QTest::newRow("not running") << 200 << list << QList<int>{F::notRunning}
                               << int(VpnProblem::serviceNotRunning) << 1;
  QTest::newRow("no servers") << 200 << serverList({}) << QList<int>{} << int(VpnProblem::noServers)
                              << 0;
  // Has the same HTTP status as "no access" below; the `code` in the body tells them apart. Only
  // this reply also fills limitDevices().
  QTest::newRow("device limit")
      << 403
      << QByteArray(
             R"({"code":"DEVICE_LIMIT_REACHED","devices":{"limit":1,"devices":[{"id":"x","addedAt":"2026-01-01T00:00:00Z","current":false}]}})")
      << QList<int>{} << int(VpnProblem::deviceLimit) << 0;
  QTest::newRow("no access") << 403 << QByteArray(R"({"code":"NO_ACCESS"})") << QList<int>{}
                             << int(VpnProblem::noAccess) << 0;
  QTest::newRow("other api error")
      << 500 << QByteArray("oops") << QList<int>{} << int(VpnProblem::other) << 0;
}

void VpnControllerTest::problems() {
  QFETCH(int, status);
  QFETCH(QByteArray, body);
  QFETCH(QList<int>, outcomes);
  QFETCH(int, problem);
  QFETCH(int, starts);
  Rig rig;
  rig.serversReply = {status, body};
  for (int o : outcomes) rig.engine.outcomes.append(FakeEngine::Outcome(o));
  VpnController& vpn = rig.make();
  const int currents = rig.engine.currents;
  waitTask(vpn.connect());
  // A missing problem turns into -1, which no row expects, so the comparison fails with plain
  // numbers instead of reading an empty optional.
  QCOMPARE(int(vpn.problem().value_or(VpnProblem(-1))), problem);
  QCOMPARE(rig.engine.starts.size(), starts);
  QCOMPARE(vpn.status(), VpnStatus::disconnectedStatus());
  // Once a start went out, the service is asked where it stands.
  QCOMPARE(rig.engine.currents - currents, starts > 0 ? 1 : 0);
  QCOMPARE(vpn.limitDevices().has_value(), problem == int(VpnProblem::deviceLimit));
  // One call must clear the problem and the device list together.
  vpn.dismissProblem();
  QVERIFY(!vpn.problem() && !vpn.limitDevices());
}

// `serviceState` is what the engine answers when asked after the failure, `expected` the state the
// controller must end in, and `rereads` the number of such queries. An empty `base` means the
// local double.
void VpnControllerTest::failuresWithoutAProblem_data() {
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<QString>("base");
  QTest::addColumn<QList<int>>("outcomes");
  QTest::addColumn<int>("serviceState");
  QTest::addColumn<bool>("reportOvertakes");
  QTest::addColumn<int>("expected");
  QTest::addColumn<int>("rereads");
  using F = FakeEngine;
  const int off = int(VpnState::disconnected), on = int(VpnState::connected),
            pending = int(VpnState::connecting);
  QByteArray good = serverList({serverJson("a", "A", "DE"), serverJson("b", "B", "DE")});
  // `servers` is a string instead of a list, so the attempt fails before a start goes out and the
  // engine is not asked: 0 rereads.
  QTest::newRow("malformed server list") << QByteArray(R"({"servers":"none","directRouting":[]})")
                                         << QString() << QList<int>{} << off << false << off << 0;
  QTest::newRow("client error") << good << QString("ftp://127.0.0.1:9") << QList<int>{} << off
                                << false << off << 0;
  QTest::newRow("bridge exception")
      << good << QString() << QList<int>{F::crash} << off << false << off << 1;
  QTest::newRow("bridge exception after a failed start")
      << good << QString() << QList<int>{F::startFailed, F::crash} << off << false << off << 1;
  // The start threw, yet the service says it is connected. The controller must take over that
  // state, not assume the failure left it disconnected.
  QTest::newRow("bridge exception, service connected anyway")
      << good << QString() << QList<int>{F::crash} << on << false << on << 1;
  // The answer says `connecting`, but a `disconnected` report arrives while the query is under
  // way. The report is newer and must win, so `off` is expected.
  QTest::newRow("stale answer, newer report")
      << good << QString() << QList<int>{F::crash} << pending << true << off << 1;
}

// An attempt that fails without a problem still ends "connecting" and shows a problem, so the
// next press connects again instead of stopping an idle service that reports nothing.
void VpnControllerTest::failuresWithoutAProblem() {
  QFETCH(QByteArray, body);
  QFETCH(QString, base);
  QFETCH(QList<int>, outcomes);
  QFETCH(int, serviceState);
  QFETCH(bool, reportOvertakes);
  QFETCH(int, expected);
  QFETCH(int, rereads);
  Rig rig(base.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(base)});
  rig.serversReply = {200, body};
  for (int o : outcomes) rig.engine.outcomes.append(FakeEngine::Outcome(o));
  VpnController& vpn = rig.make();
  const int currents = rig.engine.currents;
  AppServer s = AppServer::fromJson(Json::parse(serverJson("b", "B", "DE").toStdString()));
  // Set after make(), so load() has not seen this state and the controller learns it only by
  // asking again during the failed attempt.
  rig.engine.currentStatus = {VpnState(serviceState), std::nullopt,
                              VpnController::sessionText(s, {}, {})};
  if (reportOvertakes) rig.engine.reportDuringCurrent = VpnStatus::disconnectedStatus();

  // connect() passes the error on to its caller as well as setting a problem.
  QVERIFY(failureOf(vpn.connect()));
  QVERIFY(!vpn.busy());
  QCOMPARE(vpn.problem(), VpnProblem::other);
  QCOMPARE(int(vpn.status().state), expected);
  QCOMPARE(rig.engine.currents - currents, rereads);

  // The next press: a new attempt when the service is idle, a stop when it is connected.
  rig.serversReply = {200, serverList({serverJson("a", "A", "DE")})};
  rig.engine.outcomes.clear();
  bool attempted = false;
  // busy() is false again by the time toggle() has finished, so an attempt can only be noticed
  // from within a change signal.
  connect(&vpn, &VpnController::changed, this, [&] { attempted = attempted || vpn.busy(); });
  // The result is ignored on purpose: in the "client error" row the second attempt fails too, and
  // only the fact that it was made matters.
  failureOf(vpn.toggle());
  const bool connected = expected == int(VpnState::connected);
  QCOMPARE(attempted, !connected);
  QCOMPARE(rig.engine.stops, connected ? 1 : 0);
}

void VpnControllerTest::locationChoiceAndRecentKeys() {
  Rig rig;
  VpnController& vpn = rig.make();
  waitTask(vpn.chooseLocation(QString("DE|Berlin")));
  // Location keys are the country code and the name, joined by "|". Two failures cover both Berlin
  // servers; had Paris been tried too, it would have succeeded as a third start.
  rig.engine.outcomes = {FakeEngine::startFailed, FakeEngine::startFailed};
  waitTask(vpn.connect());
  QCOMPARE(rig.engine.starts.size(), 2);  // only the Berlin servers
  QCOMPARE(vpn.problem(), VpnProblem::connectFailed);

  waitTask(vpn.chooseLocation(QString("NL|Gone")));
  rig.engine.starts.clear();
  rig.engine.outcomes = {FakeEngine::startFailed, FakeEngine::startFailed, FakeEngine::startFailed};
  waitTask(vpn.connect());
  QCOMPARE(rig.engine.starts.size(), 3);  // a location no longer offered: every server

  waitTask(vpn.chooseLocation(QString("FR|Paris")));
  waitTask(vpn.chooseLocation(QString("AM|Yerevan")));
  // Newest first and at most three: "DE|Berlin", chosen before these, has dropped out.
  QCOMPARE(vpn.recent(), (QStringList{"AM|Yerevan", "FR|Paris", "NL|Gone"}));
  waitTask(vpn.chooseLocation(QString("NL|Gone")));
  // Choosing a key again moves it to the front without a duplicate.
  QCOMPARE(vpn.recent(), (QStringList{"NL|Gone", "AM|Yerevan", "FR|Paris"}));
  QCOMPARE(rig.store.values["recent_locations"], R"(["NL|Gone","AM|Yerevan","FR|Paris"])");
  QCOMPARE(rig.store.values["location"], "NL|Gone");
  // Clearing the choice removes the stored key and leaves the recent list as it was.
  waitTask(vpn.chooseLocation(std::nullopt));
  QVERIFY(!rig.store.values.contains("location"));
  QCOMPARE(vpn.recent().size(), 3);
}

void VpnControllerTest::disconnectedReportsWhileBusyAreIgnored() {
  Rig rig;
  rig.engine.reportDisconnectedOnStart = true;
  rig.engine.outcomes = {FakeEngine::startFailed, FakeEngine::ok};
  VpnController& vpn = rig.make();
  waitTask(vpn.connect());
  QCOMPARE(rig.engine.starts.size(), 2);
  // By now both starts have reported `disconnected`. Had either report been applied, this would
  // not be `connecting`.
  QCOMPARE(rig.engine.starts[1].statusAtStart, VpnState::connecting);
  QCOMPARE(vpn.status().state, VpnState::connecting);
  // Once idle, reports count again.
  emit rig.engine.status(
      VpnStatus{VpnState::connected, QDateTime::currentDateTime(), std::nullopt});
  QCOMPARE(vpn.status().state, VpnState::connected);
  // The report carried no session text, so the server set by the attempt is kept.
  QCOMPARE(vpn.server()->id, "b");
  emit rig.engine.status(VpnStatus::disconnectedStatus());
  QVERIFY(!vpn.server());
  QVERIFY(vpn.directRules().isEmpty());
}

void VpnControllerTest::restoresTheSessionAtStartUp() {
  Rig rig;
  // Server "z" is not in the Rig's server list, so it can only have come from the session text.
  AppServer s = AppServer::fromJson(Json::parse(serverJson("z", "Yerevan", "AM").toStdString()));
  rig.engine.currentStatus = {
      VpnState::connected, QDateTime::fromMSecsSinceEpoch(1700000000000),
      VpnController::sessionText(s, {"geoip:private"}, {"geosite:category-ads-all"})};
  VpnController& vpn = rig.make();
  // Waits for ready() in its own right. The controller is a parameter and not a capture, so the
  // coroutine's frame holds the reference itself.
  waitTask([](VpnController& v) -> QCoro::Task<> { co_await v.ready(); }(vpn));
  QCOMPARE(vpn.status().state, VpnState::connected);
  QCOMPARE(vpn.server(), s);
  QCOMPARE(vpn.directRules(), QStringList{"geoip:private"});
  // Comes from the session's block rules; the stored block_ads preference is not set here.
  QVERIFY(vpn.adsBlocked());

  Rig broken;
  broken.engine.currentStatus = {VpnState::connected, std::nullopt, QString("not json")};
  VpnController& other = broken.make();
  waitTask([](VpnController& v) -> QCoro::Task<> { co_await v.ready(); }(other));
  QCOMPARE(other.status().state, VpnState::connected);
  // Unreadable session text costs only the server details; the connected state still counts.
  QVERIFY(!other.server());
}

void VpnControllerTest::reconnectIfKeysChanged() {
  Rig rig;
  // Same id, name and port 443 as in the server list. The session has no direct rules while the
  // list names some, and that difference alone must not cause a reconnect.
  AppServer s = AppServer::fromJson(Json::parse(serverJson("a", "Berlin", "DE").toStdString()));
  rig.engine.currentStatus = {VpnState::connected, std::nullopt,
                              VpnController::sessionText(s, {}, {})};
  VpnController& vpn = rig.make();
  waitTask(vpn.reconnectIfKeysChanged());
  QCOMPARE(rig.engine.stops, 0);
  QCOMPARE(rig.engine.starts.size(), 0);

  // Only the port changes, from 443 to 8443, under the same id. That is enough for one stop and
  // one start with the new configuration.
  rig.serversReply = {200, serverList({serverJson("a", "Berlin", "DE", 8443)})};
  waitTask(vpn.reconnectIfKeysChanged());
  QCOMPARE(rig.engine.stops, 1);
  QCOMPARE(rig.engine.starts.size(), 1);
  QVERIFY(rig.engine.starts[0].config.contains("8443"));
}

void VpnControllerTest::preferences() {
  Rig rig;
  // Values that cannot be read must fall back without failing load(): a broken list to an empty
  // one, an unknown flag text to the default, which is true for auto_connect.
  rig.store.values["favourite_locations"] = "{not a list";
  rig.store.values["recent_locations"] = R"(["DE|Berlin"])";
  rig.store.values["auto_connect"] = "maybe";
  VpnController& vpn = rig.make();
  QVERIFY(vpn.autoConnect());
  QVERIFY(vpn.favourites().isEmpty());
  QCOMPARE(vpn.recent(), QStringList{"DE|Berlin"});
  waitTask(vpn.setAutoConnect(false));
  QCOMPARE(rig.store.values["auto_connect"], "0");
  waitTask(vpn.setBlockAds(true));
  QCOMPARE(rig.store.values["block_ads"], "1");
  waitTask(vpn.setBlockAds(false));
  // Switching ad blocking off, its default, removes the key instead of storing "0".
  QVERIFY(!rig.store.values.contains("block_ads"));
  waitTask(vpn.toggleFavourite("DE|Berlin"));
  waitTask(vpn.toggleFavourite("FR|Paris"));
  waitTask(vpn.toggleFavourite("DE|Berlin"));
  // Berlin was added, Paris added, then Berlin taken out again, which leaves Paris.
  QCOMPARE(rig.store.values["favourite_locations"], R"(["FR|Paris"])");
  QVERIFY(vpn.isFavourite("FR|Paris"));
}

void VpnControllerTest::blockAdsAddsTheBlockRule() {
  Rig rig;
  rig.store.values["block_ads"] = "1";
  VpnController& vpn = rig.make();
  waitTask(vpn.connect());
  QCOMPARE(rig.engine.starts.size(), 1);
  Json config = Json::parse(rig.engine.starts[0].config.toStdString());
  // The block rule is expected as the third routing rule, so adding or moving rules before it
  // breaks this check.
  QCOMPARE(QString::fromStdString(config["routing"]["rules"][2].dump()),
           R"({"type":"field","domain":["geosite:category-ads-all"],"outboundTag":"block"})");
  QVERIFY(vpn.adsBlocked());
  // The merged file is the private list followed by the ads list: "SITE;" and "ADS;".
  QCOMPARE(readFile(rig.engine.starts[0].directory + "/geosite.dat"), "SITE;ADS;");
}

// Gives the tests an event loop, which the sockets and coroutines need, without requiring a
// display.
QTEST_GUILESS_MAIN(VpnControllerTest)
