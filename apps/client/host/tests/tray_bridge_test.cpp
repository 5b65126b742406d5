/*
 * Tests the tray bridge from the host's side of the method channel. Each test builds a Rig, waits
 * for the bridge's first "update", then changes the session, language or connection, or sends
 * "toggle" as the tray menu would. Results are read from the recorded updates and from the start
 * and stop counts of the engine double. The session stays in its loading state until a test runs
 * session.init(), which is how the tests choose whether a toggle comes before or after sign-in is
 * known.
 */
#include "tray_bridge.h"

#include <QTemporaryDir>
#include <QTest>

#include "fake_engine.h"
#include "http_double.h"
#include "l10n/l10n.h"
#include "test_support.h"
#include "tray_bridge_test.h"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

constexpr const char* kServers =
    R"({"servers":[{"id":"b1","name":"Berlin","countryCode":"DE","protocol":"reality",)"
    R"("outbound":{"protocol":"vless","settings":{"vnext":[{"address":"203.0.113.9","port":443}]}}}],)"
    R"("directRouting":["geoip:private"],"expiresAt":"2030-01-01T00:00:00Z"})";

// The bridge over real controllers, an account API double and the in-process engine double;
// the host's end of the channel records every "update".
struct Rig {
  // The initialisers rely on the member order below: api must be running before client asks for
  // its address, and store, client, engine and geo must exist before the controllers that take
  // them.
  explicit Rig(bool storedSignIn)
      : api([](const HttpDouble::Request& r) -> HttpDouble::Reply {
          if (r.target.startsWith("/v1/app/me")) {
            return {
                200,
                R"({"email":"ann@example.test","telegram":false,"language":"en","trialAvailable":false})"};
          }
          if (r.target.startsWith("/v1/app/servers")) return {200, kServers};
          return {404, R"({"code":"NOT_FOUND","message":"no"})"};
        }),
        geo(dir.path() + "/assets", [this] { return dir.path() + "/lists"; }),
        client({QUrl(QString::fromLatin1(api.baseUrl()))}, DeviceIdentity{}),
        session(client, store),
        vpn(client, engine, store, geo) {
    writeFile(dir.path() + "/assets/geoip-private.dat", QByteArray(64, 'i'));
    if (storedSignIn) store.values.insert("session_token", "token-1");
    // Fixed to English so that the expected texts don't depend on the machine's language.
    l10n.setLocale(u"en");
    std::tie(hostEnd, appEnd) = MethodChannel::pair(kTrayChannel);
    // The handler is set before the bridge exists, so that its first update is recorded too.
    hostEnd->setMethodCallHandler(
        [this](QString method, QVariant argument) { return record(method, argument); });
    bridge = std::make_unique<TrayBridge>(*appEnd, vpn, session, l10n);
  }

  // Answers success to whatever is called but keeps only "update" maps, so updates.size() counts
  // exactly those.
  QCoro::Task<MethodReply> record(QString method, QVariant argument) {
    if (method == "update") updates.append(argument.toMap());
    co_return MethodReply::success();
  }

  QString lastStatus() const {
    return updates.isEmpty() ? QString() : updates.last()["status"].toString();
  }

  // Destroyed in reverse order: the bridge goes first, while the channel end, controllers and
  // texts it was given are still alive.
  HttpDouble api;
  QTemporaryDir dir;
  MemoryKeyValueStore store;
  FakeEngine engine;
  GeoData geo;
  ApiClient client;
  SessionController session;
  VpnController vpn;
  L10n l10n;
  std::unique_ptr<MethodChannel> hostEnd, appEnd;
  QList<QVariantMap> updates;
  std::unique_ptr<TrayBridge> bridge;
};

}  // namespace

// A new map is sent only when its content differs from the last: loading gives the first, sign-in
// flips signedIn and gives the second, and bare change signals give none.
void TrayBridgeTest::equalMapsAreNotSentAgain() {
  Rig rig(true);
  QTRY_COMPARE(rig.updates.size(), 1);
  QCOMPARE(rig.updates[0]["signedIn"], QVariant(false));  // still loading
  waitTask(rig.session.init());
  QTRY_COMPARE(rig.updates.size(), 2);
  QCOMPARE(rig.updates[1]["signedIn"], QVariant(true));
  // Change notifications that leave the map as it was send nothing.
  emit rig.vpn.changed();
  emit rig.session.changed();
  // Leaves time for a wrongly sent update to arrive; an immediate count would miss it.
  QTest::qWait(30);
  QCOMPARE(rig.updates.size(), 2);
  QCOMPARE(rig.updates[1], (QVariantMap{{"status", "Not connected"},
                                        {"title", "Not connected"},
                                        {"detail", "Tap to connect"},
                                        {"action", "Connect"},
                                        {"show", "Show window"},
                                        {"quit", "Quit"},
                                        {"tooltip", "Kestrune · Not connected"},
                                        {"connected", false},
                                        {"busy", false},
                                        {"signedIn", true}}));
}

void TrayBridgeTest::languageChangeSendsNewTexts() {
  Rig rig(true);
  QTRY_COMPARE(rig.updates.size(), 1);
  QVERIFY(rig.l10n.setLocale(u"de"));
  QTRY_COMPARE(rig.updates.size(), 2);
  const AppLocalizations& de = rig.l10n.texts();
  QCOMPARE(rig.updates[1]["show"].toString(), de.trayShow());
  QCOMPARE(rig.updates[1]["status"].toString(), de.statusDisconnected());
  // Guards against a fallback to English, where the two comparisons above would pass with
  // unchanged texts.
  QVERIFY(rig.updates[1]["show"] != rig.updates[0]["show"]);
}

// A toggle during loading is answered at once but only remembered; sign-in then carries it out
// exactly once.
void TrayBridgeTest::toggleWhileLoadingConnectsOnceSignedIn() {
  Rig rig(true);
  QTRY_COMPARE(rig.updates.size(), 1);
  QCOMPARE(waitTask(rig.hostEnd->invokeMethod("toggle")), MethodReply::success());
  // The reply came back although nothing has started: success here means the toggle was accepted,
  // not that a connection exists.
  QVERIFY(rig.bridge->pendingToggle());
  QCOMPARE(rig.engine.starts.size(), 0);
  waitTask(rig.session.init());
  QTRY_COMPARE(rig.engine.starts.size(), 1);
  QVERIFY(!rig.bridge->pendingToggle());
  // holdStarts is off, so the engine double runs from connecting to connected by itself. The
  // status joins title and detail: "Connected" and "Berlin" give "Connected · Berlin", and the
  // tooltip puts "Kestrune · " in front.
  QTRY_COMPARE(rig.lastStatus(), QString("Connected · Berlin"));
  QVariantMap last = rig.updates.last();
  QCOMPARE(last["title"], QVariant("Connected"));
  QCOMPARE(last["detail"], QVariant("Berlin"));
  QCOMPARE(last["action"], QVariant("Disconnect"));
  QCOMPARE(last["tooltip"], QVariant("Kestrune · Connected · Berlin"));
  QCOMPARE(last["connected"], QVariant(true));
  QCOMPARE(last["busy"], QVariant(false));
}

// With no stored token, init() ends signed out, and the remembered toggle must vanish instead of
// firing at some later sign-in.
void TrayBridgeTest::toggleWhileLoadingIsDroppedWhenSignedOut() {
  Rig rig(false);
  QTRY_COMPARE(rig.updates.size(), 1);
  waitTask(rig.hostEnd->invokeMethod("toggle"));
  QVERIFY(rig.bridge->pendingToggle());
  waitTask(rig.session.init());
  QCOMPARE(rig.session.status(), SessionStatus::signedOut);
  QTRY_VERIFY(!rig.bridge->pendingToggle());
  // Gives a late start time to show up before the count is checked.
  QTest::qWait(30);
  QCOMPARE(rig.engine.starts.size(), 0);
  // Signed out, a toggle does nothing at all.
  QCOMPARE(waitTask(rig.hostEnd->invokeMethod("toggle")), MethodReply::success());
  QVERIFY(!rig.bridge->pendingToggle());
  QCOMPARE(rig.engine.starts.size(), 0);
}

void TrayBridgeTest::toggleDuringAttemptStopsIt() {
  Rig rig(true);
  // Must be set before the toggle, or the attempt would reach connected before it could be
  // interrupted.
  rig.engine.holdStarts = true;
  waitTask(rig.session.init());
  QTRY_COMPARE(rig.updates.last()["signedIn"], QVariant(true));
  // Kept without waiting: the engine double holds this start at its gate, so the test has to go on
  // while the call is open.
  auto firstToggle = rig.hostEnd->invokeMethod("toggle");
  QTRY_COMPARE(rig.engine.starts.size(), 1);
  QTRY_COMPARE(rig.lastStatus(), QString("Connecting…"));
  QCOMPARE(rig.updates.last()["action"], QVariant("Disconnect"));
  // In the host's menu, busy disables this item; the bridge itself still accepts a toggle, as the
  // next call shows.
  QCOMPARE(rig.updates.last()["busy"], QVariant(true));
  // The attempt is still running: the menu's choice now stops it.
  QCOMPARE(waitTask(rig.hostEnd->invokeMethod("toggle")), MethodReply::success());
  QCOMPARE(rig.engine.stops, 1);
  // The double's stop() doesn't open the gate, so the held start is released here before the first
  // toggle's reply is awaited.
  rig.engine.releaseStart();
  QCOMPARE(waitTask(std::move(firstToggle)), MethodReply::success());
}

QTEST_MAIN(TrayBridgeTest)
