// The home and check screens over the real service container: which card each account shows,
// the trial, the connect view in every connection state, the problem cards and their actions,
// the location tile and favourites, the first-frame steps, and the connection check with its
// report (sent to the sandbox provider).
#include "home_test.h"

#include <QDateTime>
#include <QQmlProperty>
#include <QRegularExpression>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "home_rig.h"
#include "qml_faults.h"
#include "sandbox_process.h"
#include "test_support.h"

// Tests the home and check pages by setting a provider's answers, building a ScreenRig over it,
// pressing items found by object name and reading back their texts and properties. The rig's
// controlled engine plays the VPN service, and a test can choose how its starts end or report a
// state directly. The pages work asynchronously, so the QTRY macros poll for the first visible
// change, and plain checks follow for what has to hold by then. All tests but the last use the
// in-process FakeProvider, whose fields can be changed during a test to alter its next answers.
// The provider is declared before the rig so that it outlives it.
Q_IMPORT_QML_PLUGIN(Kestrune_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Kestrune_ScreensPlugin)

using namespace kestrune;
using namespace kestrune::testing;

namespace {

using Stored = QHash<QString, QString>;

// A token given by the caller is kept, which reportToSandbox needs for its real account; otherwise
// a fixed one is put in. The intro is marked as seen in either case.
Stored signedIn(Stored more = {}) {
  if (!more.contains("session_token")) more.insert("session_token", "t0k");
  more.insert("intro_seen", "1");
  return more;
}

// A missing item reads as an empty text, so a QTRY comparison can poll for an item that is still
// to be created.
QString text(QObject* item) { return item ? item->property("text").toString() : QString(); }

// For a missing item the value is invalid and converts to false, 0 or an empty string. A check
// that expects false therefore also passes when the item is absent.
QVariant prop(QObject* item, const char* name) {
  return item ? QQmlProperty::read(item, name) : QVariant();
}

// Two locations whose address answers at once (the fake provider's own port), so latency
// measurements end quickly.
QList<TestLocation> two(const FakeProvider& api) {
  // Both entries use the one port of the fake provider and differ only in name and country.
  return {{"Frankfurt", "DE", api.http.port()}, {"Yerevan", "AM", api.http.port()}};
}

// A rig over the fake provider with the given account and servers.
std::unique_ptr<ScreenRig> homeOver(FakeProvider& api, Stored stored = signedIn(),
                                    VpnStatus status = {}) {
  // The status is the state in which the app finds the VPN service at its start. The options carry
  // only the provider's address, so the provider has to stay alive as long as the rig.
  return std::make_unique<ScreenRig>(
      ScreenRig::Options{.api = api.baseUrl(), .stored = stored, .status = status});
}

QString stateTitle(ScreenRig& rig) { return text(rig.find("stateTitle")); }

// Counts by the start of the request target, so "me" matches /v1/app/me with or without a query
// after it. Tests take the count before an action and compare with it afterwards.
int requestsTo(const FakeProvider& api, const QByteArray& path) {
  int n = 0;
  for (const auto& r : api.http.requests) n += r.target.startsWith("/v1/app/" + path);
  return n;
}

}  // namespace

// A binding loop or a script error in the screens fails the test that shows it.
void HomeTest::init() { failOnQmlFaults(); }

// Pairs an account answer with the card it has to bring up. An empty answer stands for an account
// that could not be loaded. A plan that ended two days ago leads to the same card as an account
// with neither access nor a trial.
void HomeTest::mainCard_data() {
  QTest::addColumn<QByteArray>("me");
  QTest::addColumn<QString>("card");
  QTest::newRow("no account record") << QByteArray() << "offlineCard";
  QTest::newRow("trial available") << noAccessAccountJson(true) << "trialCard";
  QTest::newRow("no access, no trial") << noAccessAccountJson(false) << "accessEndedCard";
  QTest::newRow("active trial") << accountJson("trial", true, 3) << "connectView";
  QTest::newRow("active plan") << accountJson("paid", true, 30) << "connectView";
  QTest::newRow("plan ended") << accountJson("paid", false, -2) << "accessEndedCard";
}

void HomeTest::mainCard() {
  QFETCH(QByteArray, me);
  QFETCH(QString, card);
  FakeProvider api;
  api.me = me;
  api.servers = serversJson(two(api));
  auto rig = homeOver(api);
  QTRY_VERIFY(shown(rig->find(card)));
  // The other three cards must be absent from the item tree, not merely hidden, so exactly one of
  // the four exists.
  for (QString other : {"offlineCard", "trialCard", "accessEndedCard", "connectView"}) {
    if (other != card) QVERIFY2(!rig->find(other), qPrintable(other));
  }
  // The intro is marked as seen at the first frame.
  QTRY_COMPARE(rig->services->onboarding().seen(), true);
}

// The account answer is left empty at first and filled in before the press. The connect view can
// then appear only if the button asks the provider again.
void HomeTest::offlineRetry() {
  FakeProvider api;
  api.servers = serversJson(two(api));
  auto rig = homeOver(api);
  QTRY_VERIFY(shown(rig->find("offlineCard")));
  QCOMPARE(text(rig->find("offlineText")), "Can’t reach our server. Check your internet and try again.");
  api.me = accountJson("trial", true, 3);
  click(rig->window.get(), rig->find("offlineRetry"));
  QTRY_VERIFY(shown(rig->find("connectView")));
  QVERIFY(!rig->find("offlineCard"));
}

void HomeTest::trialStart() {
  FakeProvider api;
  api.me = noAccessAccountJson(true);  // the account's country is Armenia
  // The account as the provider gives it once the trial has started. Without it the home page
  // would have no access to show after the press.
  api.trialMe = accountJson("trial", true, 5);
  api.servers = serversJson(two(api));
  auto rig = homeOver(api);
  QTRY_VERIFY(shown(rig->find("trialCard")));
  QTRY_COMPARE(text(rig->find("countryName")), "Armenia");
  // The length of the trial depends on the country: 5 days for Armenia here, and 3 for Germany
  // after the pick below.
  QCOMPARE(text(rig->find("startTrial")), "Start 5-day free trial");
  // The picker marks the country and a pick replaces it.
  click(rig->window.get(), rig->find("countryField"));
  QObject* picker = rig->find("trialCard")->findChild<QObject*>("countryPicker");
  QTRY_VERIFY(prop(picker, "opened").toBool());
  QCOMPARE(prop(picker, "code").toString(), "AM");
  // Stays empty if the list has no DE entry, and the check of the country name then fails.
  QVariantMap germany;
  for (const QVariant& c : prop(picker, "countries").toList())
    if (c.toMap().value("code") == "DE") germany = c.toMap();
  // Sets the choice as a property and closes the picker, so the test does not depend on where the
  // row stands in the list.
  picker->setProperty("chosen", germany);
  QMetaObject::invokeMethod(picker, "close");
  QTRY_COMPARE(text(rig->find("countryName")), "Germany");
  QCOMPARE(text(rig->find("startTrial")), "Start 3-day free trial");

  click(rig->window.get(), rig->find("startTrial"));
  QTRY_VERIFY(shown(rig->find("connectView")));
  // The button's text shows only what the page believes. The request body proves that the picked
  // country, not the account's own, went to the provider.
  bool sentGermany = false;
  for (const auto& r : api.http.requests)
    sentGermany |= r.target.endsWith("/trial") && r.body.contains("\"DE\"");
  QVERIFY(sentGermany);
}

void HomeTest::trialFailure() {
  FakeProvider api;
  api.me = noAccessAccountJson(true);
  api.trialError = R"({"code":"TRIAL_ALREADY_USED","message":"no"})";
  auto rig = homeOver(api);
  // The button has to be enabled before the click, or the press would have no effect.
  QTRY_VERIFY(prop(rig->find("startTrial"), "enabled").toBool());
  click(rig->window.get(), rig->find("startTrial"));
  QTRY_VERIFY(shown(rig->find("trialError")));
  // The text belongs to the error code. The provider's own message, "no" here, is not what the
  // user sees.
  QCOMPARE(text(rig->find("trialError")), "You have already used your free trial.");
  // The progress has ended and the button can be pressed again.
  QVERIFY(!prop(rig->find("startTrial"), "busy").toBool());
  QVERIFY(prop(rig->find("startTrial"), "enabled").toBool());
  QVERIFY(shown(rig->find("trialCard")));
}

// Days are rounded up: 0.5 gives 1, 2.5 gives 3 and 3.5 gives 4. The half days keep the label
// steady, as the few seconds a test takes cannot move 2.5 over a whole day. The warning depends on
// the kind: with 3 days left a plan warns and a trial does not.
void HomeTest::accessChip_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<double>("days");
  QTest::addColumn<QString>("label");
  QTest::addColumn<bool>("warning");
  QTest::newRow("trial, 1 day") << "trial" << 0.5 << "Free trial · Days left: 1" << true;
  QTest::newRow("trial, 3 days") << "trial" << 2.5 << "Free trial · Days left: 3" << false;
  QTest::newRow("plan, 3 days") << "paid" << 2.5 << "Plan · Days left: 3" << true;
  QTest::newRow("plan, 4 days") << "paid" << 3.5 << "Plan · Days left: 4" << false;
}

void HomeTest::accessChip() {
  QFETCH(QString, kind);
  QFETCH(double, days);
  QFETCH(QString, label);
  QFETCH(bool, warning);
  FakeProvider api;
  api.me = accountJson(kind, true, days);
  api.servers = serversJson(two(api));
  auto rig = homeOver(api);
  QTRY_VERIFY(rig->find("accessChip"));
  // The label and the warning are set together with the chip, so they are compared without polling
  // once the chip exists.
  QCOMPARE(text(rig->find("accessChipText")), label);
  QCOMPARE(prop(rig->find("accessChip"), "warning").toBool(), warning);
  if (warning) {
    // A warning chip opens the plans page in the browser.
    click(rig->window.get(), rig->find("accessChip"));
    QTRY_COMPARE(rig->opened.size(), 1);
  }
}

// Goes through one full session with a single button. The engine's counters show that each press
// reached the service exactly once, which the title alone would not prove.
void HomeTest::connectAndDisconnect() {
  FakeProvider api;
  api.me = accountJson("trial", true, 3);
  api.servers = serversJson(two(api));
  auto rig = homeOver(api);
  QTRY_VERIFY(rig->find("powerButton"));
  QQuickItem* power = rig->find("powerButton");
  QCOMPARE(stateTitle(*rig), "Not connected");
  QVERIFY(shown(rig->find("tapToConnect")));
  QCOMPARE(prop(power, "label").toString(), "Connect");
  // The meter exists only during a session, and the end of the test checks that it goes again.
  QVERIFY(!rig->find("trafficMeter"));

  click(rig->window.get(), power);
  QTRY_COMPARE(stateTitle(*rig), "Connected");
  QCOMPARE(rig->engine->starts, 1);
  QCOMPARE(prop(power, "label").toString(), "Disconnect");
  QVERIFY(!shown(rig->find("tapToConnect")));
  QTRY_VERIFY(shown(rig->find("elapsed")));
  // Notes in order: direct rules, then the encryption (no ad blocking here).
  QTRY_VERIFY(rig->find("note-route") && rig->find("note-lock"));
  // Checked after the other two notes have appeared, when the row of notes has been built.
  QVERIFY(!rig->find("note-shield"));
  QCOMPARE(text(rig->find("note-route")), "Local sites go direct");
  // The traffic meter reads the counters once a second and shows speeds.
  QQuickItem* meter = rig->find("trafficMeter");
  QVERIFY(meter);
  QTRY_VERIFY_WITH_TIMEOUT(prop(meter, "downHistory").toList().size() >= 1, 5000);
  // The glow is at full strength.
  QTRY_COMPARE(prop(rig->find("connectView"), "glowStrength").toDouble(), 1.0);

  // The same item is pressed again: the button stays in place over the change of state and only
  // its label and action differ.
  click(rig->window.get(), power);
  QTRY_COMPARE(stateTitle(*rig), "Not connected");
  QCOMPARE(rig->engine->stops, 1);
  QTRY_VERIFY(!rig->find("trafficMeter"));
}

void HomeTest::connectingAndDisconnecting() {
  FakeProvider api;
  api.me = accountJson("trial", true, 3);
  api.servers = serversJson(two(api));
  auto rig = homeOver(api);
  // With both flags off, the engine reports nothing by itself after a start or a stop. The state
  // then changes only when the test reports one, and the short states last long enough to be read.
  rig->engine->connectOnStart = false;
  rig->engine->reportOnStop = false;
  QTRY_VERIFY(rig->find("powerButton"));
  QQuickItem* power = rig->find("powerButton");
  click(rig->window.get(), power);
  QTRY_COMPARE(stateTitle(*rig), "Connecting…");
  QTRY_COMPARE(rig->engine->starts, 1);
  // The button already offers to disconnect while the connection is being made, so an attempt can
  // be called off.
  QCOMPARE(prop(power, "label").toString(), "Disconnect");
  // The glow is at 0.45 while connecting and reaches 1.0 when connected, as connectAndDisconnect
  // checks.
  QCOMPARE(prop(rig->find("connectView"), "glowStrength").toDouble(), 0.45);
  QVERIFY(!shown(rig->find("tapToConnect")));
  QVERIFY(!shown(rig->find("elapsed")));

  // Reported directly and not through a press, so the stop counter is not touched before the check
  // below.
  VpnStatus disconnecting;
  disconnecting.state = VpnState::disconnecting;
  rig->engine->report(disconnecting);
  QTRY_COMPARE(stateTitle(*rig), "Disconnecting…");
  // While disconnecting, the power button does nothing.
  int starts = rig->engine->starts, stops = rig->engine->stops;
  click(rig->window.get(), power);
  // Nothing is expected to happen, so there is nothing to poll for. The wait gives an unwanted
  // start or stop time to reach the counters.
  QTest::qWait(50);
  QCOMPARE(rig->engine->starts, starts);
  QCOMPARE(rig->engine->stops, stops);
  QVERIFY(!prop(power, "interactive").toBool());
}

void HomeTest::elapsedTime() {
  FakeProvider api;
  api.me = accountJson("trial", true, 3);
  api.servers = serversJson(two(api));
  VpnStatus connected;
  connected.state = VpnState::connected;
  // 3,723 seconds are 1 x 3600 + 2 x 60 + 3. The session starts in the past, so the hours can be
  // tested without waiting.
  connected.since = QDateTime::currentDateTime().addMSecs(-3'723'000);
  auto rig = homeOver(api, signedIn(), connected);
  QTRY_VERIFY(shown(rig->find("elapsed")));
  QObject* elapsed = rig->find("elapsed");
  // 1 hour, 2 minutes and 3 seconds ago, plus the time the test took to get here.
  const QRegularExpression shape("^01:02:\\d\\d$");
  QVERIFY2(shape.match(text(elapsed)).hasMatch(), qPrintable(text(elapsed)));
  // It runs: the seconds move on.
  QString first = text(elapsed);
  QTRY_VERIFY_WITH_TIMEOUT(text(elapsed) != first, 3000);
  QVERIFY2(shape.match(text(elapsed)).hasMatch(), qPrintable(text(elapsed)));
  QVariant formatted;
  // 360,005 seconds are 100 hours and 5 seconds: hours grow past two digits and do not turn into
  // days. A QML function without declared types takes and returns QVariant.
  QMetaObject::invokeMethod(elapsed, "format", Q_RETURN_ARG(QVariant, formatted),
                            Q_ARG(QVariant, 360'000 + 5));
  QCOMPARE(formatted.toString(), "100:00:05");
}

// Works the pages by keys alone: Tab to the power button, Space to connect, Tab to the controls
// below, Return to open the check and Escape to leave it.
void HomeTest::keyboard() {
  FakeProvider api;
  api.me = accountJson("trial", true, 3);
  api.servers = serversJson(two(api));
  // One favourite is saved so that a chip stands among the controls Tab has to reach.
  auto rig = homeOver(api, signedIn({{"favourite_locations", R"(["AM|Yerevan"])"}}));
  QTRY_VERIFY(rig->find("powerButton"));
  // Tab goes through every control of the page; each has a name for screen readers.
  QStringList reached;
  QQuickItem* power = rig->find("powerButton");
  // The limit of 12 ends the loop even if the focus never gets to the button; the comparison after
  // it then fails.
  for (int i = 0; i < 12 && rig->window->activeFocusItem() != power; ++i) {
    QTest::keyClick(rig->window.get(), Qt::Key_Tab);
    QQuickItem* item = rig->window->activeFocusItem();
    QVERIFY(item);
    reached.append(item->objectName());
  }
  QCOMPARE(rig->window->activeFocusItem(), power);
  // On a failure, the names of the items reached are printed to show where the focus went.
  QVERIFY2(reached.contains("accountButton") && reached.contains("accessChip"),
           qPrintable(reached.join(",")));
  QTest::keyClick(rig->window.get(), Qt::Key_Space);
  QTRY_COMPARE(stateTitle(*rig), "Connected");
  // Each search goes on from the item the last one ended at, with at most 8 presses. The last name
  // has to stay last, because Return below presses the item that has the focus then.
  for (const char* name : {"locationTile", "favouriteChip-AM|Yerevan", "ipCard", "notWorking"}) {
    for (int i = 0; i < 8 && rig->window->activeFocusItem()->objectName() != name; ++i)
      QTest::keyClick(rig->window.get(), Qt::Key_Tab);
    QQuickItem* item = rig->window->activeFocusItem();
    QCOMPARE(item->objectName(), QString(name));
    QVERIFY(!item->property("accessibleName").toString().isEmpty());
  }
  QTest::keyClick(rig->window.get(), Qt::Key_Return);
  QTRY_COMPARE(rig->top()->objectName(), "checkScreen");
  // The page change has to end before Escape is sent, as the navigator is still busy during it.
  QTRY_VERIFY(!prop(rig->findObject("navigator"), "busy").toBool());
  QTest::keyClick(rig->window.get(), Qt::Key_Escape);
  QTRY_COMPARE(rig->top()->objectName(), "homeScreen");
}

// The cause selects how the failure is made. A name in capitals is an error code the provider
// gives for the server list; the others are outcomes of the engine or an empty list. An empty
// detail means the second text is hidden, and the last two columns say which buttons the card
// offers.
void HomeTest::problemCards_data() {
  QTest::addColumn<QString>("cause");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("detail");
  QTest::addColumn<bool>("retry");
  QTest::addColumn<bool>("check");
  QTest::newRow("connect failed") << "startFailed"
      << "Couldn’t connect. Try again or choose another location." << "" << true << true;
  QTest::newRow("service not running") << "notRunning" << "The VPN service isn’t running"
      << "The app connects through its VPN service, which the installer sets up. Install the app "
         "again, then connect." << true << false;
  QTest::newRow("unavailable") << "unavailable" << "This build doesn’t include the VPN engine yet."
      << "" << false << false;
  QTest::newRow("no servers") << "noServers"
      << "No servers are available right now. Try again later." << "" << true << false;
  QTest::newRow("network") << "NETWORK"
      << "Can’t reach our server. Check your internet and try again." << "" << true << true;
  QTest::newRow("no access") << "NO_ACCESS" << "Your access has ended"
      << "Choose a plan on our website to continue." << true << false;
  // A code without a text of its own falls back to the general message.
  QTest::newRow("other") << "SERVER_BUSY" << "Something went wrong. Please try again." << ""
      << true << false;
}

void HomeTest::problemCards() {
  QFETCH(QString, cause);
  QFETCH(QString, title);
  QFETCH(QString, detail);
  QFETCH(bool, retry);
  QFETCH(bool, check);
  FakeProvider api;
  api.me = accountJson("trial", true, 3);
  api.servers = serversJson(cause == "noServers" ? QList<TestLocation>{} : two(api));
  // Only the provider's codes are equal to their upper-case form; "startFailed", for example, is
  // not, so no provider error is set for it.
  if (cause == cause.toUpper())
    api.serversError = R"({"code":")" + cause.toUtf8() + R"(","message":"x"})";
  auto rig = homeOver(api);
  using O = ControlledEngine::Outcome;
  // The list has two servers, so the failure is queued twice: a second start within the same
  // connect must not succeed and hide the card.
  if (cause == "startFailed") rig->engine->outcomes = {O::startFailed, O::startFailed};
  if (cause == "notRunning") rig->engine->outcomes = {O::notRunning};
  if (cause == "unavailable") rig->engine->outcomes = {O::unavailable};
  QTRY_VERIFY(rig->find("powerButton"));
  click(rig->window.get(), rig->find("powerButton"));
  // Lets the attempt run its course, so that the checks below read its final result and not a
  // state on the way.
  QTest::qWait(1000);
  QTRY_VERIFY(shown(rig->find("problemCard")));
  QCOMPARE(stateTitle(*rig), "Not connected");
  QCOMPARE(text(rig->find("problemTitle")), title);
  QCOMPARE(text(rig->find("problemText")), detail);
  // The text item is in the card in either case, and its visibility follows from whether there is
  // a detail to show.
  QCOMPARE(shown(rig->find("problemText")), !detail.isEmpty());
  QCOMPARE(shown(rig->find("problemRetry")), retry);
  QCOMPARE(shown(rig->find("problemCheck")), check);

  // Goes to the check page and back, to show that the visit does not dismiss the problem.
  if (check) {
    click(rig->window.get(), rig->find("problemCheck"));
    QTRY_COMPARE(rig->top()->objectName(), "checkScreen");
    QMetaObject::invokeMethod(rig->top(), "back");
    QTRY_COMPARE(rig->top()->objectName(), "homeScreen");
    QTRY_VERIFY(!prop(rig->findObject("navigator"), "busy").toBool());
    QVERIFY(shown(rig->find("problemCard")));
  }
  if (retry) {
    // "Try again" makes a new attempt (or, without access, refreshes the account).
    int accounts = requestsTo(api, "me"), lists = requestsTo(api, "servers");
    click(rig->window.get(), rig->find("problemRetry"));
    // Compares with counts taken just before the press, because connecting and the check page have
    // already asked for these lists. With NO_ACCESS a new attempt could not help, so the account
    // is asked for and the server list is not awaited.
    if (cause == "NO_ACCESS") QTRY_COMPARE(requestsTo(api, "me"), accounts + 1);
    else QTRY_COMPARE(requestsTo(api, "servers"), lists + 1);
    // The problem is looked at only when the retry has ended; until then it can still change.
    QTRY_VERIFY(!rig->services->vpn().busy());
  }
  // Closing the card dismisses the problem.
  if (rig->services->vpn().problem()) {
    // Reached only when a problem is left after the retry. A row whose queued engine outcomes are
    // used up may have connected by now, and then there is no card to close.
    QTRY_VERIFY(shown(rig->find("problemClose")));
    // Pressed as a screen reader does: the card has just been rebuilt by the new attempt.
    QMetaObject::invokeMethod(rig->find("problemClose"), "tap");
    QTRY_VERIFY(!rig->find("problemCard"));
    QVERIFY(!rig->services->vpn().problem());
  }
}

// Follows the card from the refusal through a failed and a successful removal to a connection. The
// provider's answers are changed between the steps, and each change has to come before the press
// that meets it.
void HomeTest::deviceLimitCard() {
  FakeProvider api;
  api.me = accountJson("trial", true, 3);
  api.servers = serversJson(two(api));
  api.devices = devicesJson(2, 2);
  // The error carries the device list itself, taken from the same text as the devices answer, so
  // the two agree.
  api.serversError = R"({"code":"DEVICE_LIMIT_REACHED","message":"x","devices":)" + api.devices +
                     "}";
  auto rig = homeOver(api);
  QTRY_VERIFY(rig->find("powerButton"));
  click(rig->window.get(), rig->find("powerButton"));
  QTRY_VERIFY(shown(rig->find("problemCard")));
  QCOMPARE(text(rig->find("problemTitle")), "All your devices are in use");
  // The number 2 in the text comes from the limit in the list, not from a fixed wording.
  QCOMPARE(text(rig->find("problemText")),
           "Your access works on 2 devices. Remove one to connect this one.");
  // "Try again" only once a device has gone from the list.
  QVERIFY(!shown(rig->find("problemRetry")));
  QObject* dialog = rig->find("problemCard")->findChild<QObject*>("removeDeviceDialog");
  // Presses remove on the first device and confirms in the dialog. Used twice, so the refused and
  // the accepted removal take the same way through the page.
  auto removeFirst = [&] {
    QTRY_VERIFY(shown(rig->find("limitRemoveDevice-d0")));
    click(rig->window.get(), rig->find("limitRemoveDevice-d0"));
    QTRY_VERIFY(prop(dialog, "opened").toBool());
    QQuickItem* confirm = dialog->findChild<QQuickItem*>("confirmRemoveDevice");
    // A click goes to the item's place in the window, so the button must have been laid out first.
    QTRY_VERIFY(confirm && confirm->width() > 0);
    click(rig->window.get(), confirm);
  };
  // A removal the server refuses says so and leaves the device to remove again.
  api.removeError = R"({"code":"INTERNAL","message":"x"})";
  removeFirst();
  QTRY_VERIFY(shown(rig->find("limitRemoveError")));
  QCOMPARE(text(rig->find("limitRemoveError")), "Something went wrong. Please try again.");
  QTRY_VERIFY(shown(rig->find("limitRemoveDevice-d0")));
  QVERIFY(!shown(rig->find("problemRetry")));
  // Cleared before the second try, so that the provider accepts the same removal it has just
  // refused.
  api.removeError.clear();
  removeFirst();
  // The button to try again appears as soon as one device has left the list, and the error of the
  // first try goes.
  QTRY_VERIFY(shown(rig->find("problemRetry")));
  QVERIFY(!shown(rig->find("limitRemoveError")));
  QVERIFY(!rig->find("limitRemoveDevice-d0"));
  QVERIFY(rig->find("limitRemoveDevice-d1"));
  // Removing a device does not change the fixed error of the fake provider. It is cleared by hand,
  // as if the freed place now let this device in.
  api.serversError.clear();
  click(rig->window.get(), rig->find("problemRetry"));
  QTRY_COMPARE(stateTitle(*rig), "Connected");
  QVERIFY(!rig->find("problemCard"));
}

// A saved location is country code, bar, name. In "|Somewhere" the code is empty, so the tile
// shows the globe in place of a flag. With nothing saved the choice is automatic, and during a
// session the subtitle and flag name the server in use, here the first of the list.
void HomeTest::locationTile_data() {
  QTest::addColumn<QString>("location");
  QTest::addColumn<bool>("connected");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("subtitle");
  QTest::addColumn<QString>("flag");  // "" for the automatic picture
  QTest::newRow("chosen") << "DE|Frankfurt" << false << "Frankfurt" << "Choose a location" << "DE";
  QTest::newRow("no country code") << "|Somewhere" << false << "Somewhere" << "Choose a location"
                                   << "globe";
  QTest::newRow("automatic") << "" << false << "Automatic" << "The best server for your country"
                             << "";
  QTest::newRow("automatic, connected") << "" << true << "Automatic" << "Frankfurt" << "DE";
}

void HomeTest::locationTile() {
  QFETCH(QString, location);
  QFETCH(bool, connected);
  QFETCH(QString, title);
  QFETCH(QString, subtitle);
  QFETCH(QString, flag);
  FakeProvider api;
  api.me = accountJson("trial", true, 3);
  api.servers = serversJson(two(api));
  Stored stored = signedIn();
  // The key is left out for the automatic rows, since automatic means that no location is saved.
  if (!location.isEmpty()) stored.insert("location", location);
  auto rig = homeOver(api, stored);
  QTRY_VERIFY(rig->find("locationTile"));
  if (connected) {
    click(rig->window.get(), rig->find("powerButton"));
    QTRY_COMPARE(stateTitle(*rig), "Connected");
  }
  QTRY_COMPARE(text(rig->find("locationTitle")), title);
  QCOMPARE(text(rig->find("locationSubtitle")), subtitle);
  QQuickItem* flagItem = rig->find("locationFlag");
  QCOMPARE(shown(rig->find("automaticIcon")), flag.isEmpty());
  // The badge marks a server that was picked automatically. The one connected row is also an
  // automatic one, so the column can be used as the expected value.
  QCOMPARE(shown(rig->find("automaticBadge")), connected);
  // Three cases: the placeholder for "globe", the country code for a flag, and no flag check for
  // the automatic picture.
  if (flag == "globe") QCOMPARE(prop(flagItem, "showsPlaceholder").toBool(), true);
  else if (!flag.isEmpty()) QCOMPARE(prop(flagItem, "upperCode").toString(), flag);
  // Pressing the tile opens the location picker.
  click(rig->window.get(), rig->find("locationTile"));
  // The picker is searched for among the children of the connect view, where the tile's page owns
  // it.
  QObject* picker = rig->find("connectView")->findChild<QObject*>("locationPicker");
  QTRY_VERIFY(prop(picker, "opened").toBool());
  // (The picker's list load ends before the page goes.)
  QTRY_VERIFY(!prop(picker, "loading").toBool());
}

void HomeTest::favouriteChips() {
  FakeProvider api;
  api.me = accountJson("trial", true, 3);
  api.servers = serversJson(two(api));
  auto rig = homeOver(api, signedIn({{"favourite_locations", R"(["DE|Frankfurt","AM|Yerevan"])"},
                                     {"location", "DE|Frankfurt"}}));
  QTRY_VERIFY(shown(rig->find("favouriteChips")));
  QQuickItem* chosen = rig->find("favouriteChip-DE|Frankfurt");
  QQuickItem* other = rig->find("favouriteChip-AM|Yerevan");
  QVERIFY(chosen && other);
  QVERIFY(prop(chosen, "selected").toBool());
  // The chip of the chosen location cannot be pressed, as a press would choose what is chosen
  // already.
  QVERIFY(!prop(chosen, "interactive").toBool());
  click(rig->window.get(), other);
  // Checks the controller first and the page after it: the press has to change the saved choice,
  // and the chip and the tile follow from that.
  QTRY_COMPARE(rig->services->vpn().location().value_or(""), "AM|Yerevan");
  QTRY_VERIFY(prop(other, "selected").toBool());
  QCOMPARE(text(rig->find("locationTitle")), "Yerevan");
  // No favourites: no chips.
  rig->services->vpn().toggleFavourite("DE|Frankfurt");
  // Toggling a saved favourite removes it. After both calls the list is empty, which hides the
  // whole row.
  rig->services->vpn().toggleFavourite("AM|Yerevan");
  QTRY_VERIFY(!shown(rig->find("favouriteChips")));
}

// Nothing is pressed here; the saved setting alone has to start the connection.
void HomeTest::autoConnect() {
  FakeProvider api;
  api.me = accountJson("trial", true, 3);
  api.servers = serversJson(two(api));
  auto rig = homeOver(api, signedIn({{"auto_connect", "1"}}));
  QTRY_COMPARE(stateTitle(*rig), "Connected");
  QCOMPARE(rig->engine->starts, 1);
  // A second automatic start would come late and without a visible change, so the counter is read
  // again after a short wait.
  QTest::qWait(100);
  QCOMPARE(rig->engine->starts, 1);
}

void HomeTest::measuresLatencyWhenIdle() {
  FakeProvider api;
  api.me = accountJson("trial", true, 3);
  // The second location uses a closed port, so the measurement has to end although one server
  // gives no time.
  api.servers = serversJson({{"Frankfurt", "DE", api.http.port()}, {"Yerevan", "AM", int(closedPort())}});
  auto rig = homeOver(api);
  QTRY_VERIFY_WITH_TIMEOUT(rig->services->latency().lastMeasured().has_value(), 8000);
  // Measuring must not start the VPN.
  QCOMPARE(rig->engine->starts, 0);
  const auto& results = rig->services->latency().results();
  QVERIFY(results.value("DE|Frankfurt").has_value());
  // value() gives an empty result for an unknown key as well. This check is what tells a server
  // that was measured without an answer from one that was not measured.
  QVERIFY(results.contains("AM|Yerevan"));
  QVERIFY(!results.value("AM|Yerevan").has_value());
  // The tile shows the chosen location's latency once measured.
  rig->services->vpn().chooseLocation(QString("DE|Frankfurt"));
  QTRY_VERIFY(shown(rig->find("locationLatency")));
}

// The advice depends on how many of the servers can be reached: all, some or none. Two servers are
// enough to make the three cases.
void HomeTest::checkRunsAtOnce_data() {
  // 0: reachable; 1: blocked (a TLS handshake with a server that drops the connection)
  QTest::addColumn<QList<int>>("ports");
  QTest::addColumn<QString>("advice");
  QTest::newRow("all reachable") << QList<int>{0, 0} << "Our servers can be reached from your "
      "network. If it still doesn't work, send us the report and we'll look into it.";
  QTest::newRow("some blocked") << QList<int>{0, 1} << "Some servers are blocked on your network. "
      "Connecting tries the ones that work, or you can choose a location that works.";
  QTest::newRow("all blocked") << QList<int>{1, 1} << "Our servers can't be reached from your "
      "network right now. Try another network (Wi-Fi or mobile data), and send us the report: it "
      "helps us fix this.";
}

void HomeTest::checkRunsAtOnce() {
  QFETCH(QList<int>, ports);
  QFETCH(QString, advice);
  FakeProvider api;
  DroppingServer dropping;
  api.me = accountJson("paid", true, 30);
  QList<TestLocation> locations;
  // The second server uses the other transport, so both kinds take part in the check. TLS is on
  // only for the blocked ones, because the dropped handshake is what marks them; the fake provider
  // speaks plain HTTP and would not complete one.
  for (int i = 0; i < ports.size(); ++i)
    locations.append({QStringLiteral("Server %1").arg(i), "DE",
                      ports[i] ? dropping.port() : int(api.http.port()), i ? "xhttp" : "reality",
                      /*tls=*/ports[i] == 1});
  api.servers = serversJson(locations);
  // The rig opens the check page directly, and the check has to begin without a press.
  ScreenRig rig({.api = api.baseUrl(), .stored = signedIn(), .page = "CheckScreen"});
  QTRY_COMPARE(rig.top()->objectName(), "checkScreen");
  QQuickItem* screen = rig.top();
  QVERIFY(!shown(rig.find("disconnectFirst")));
  // Not running is also true before the check has begun, so the advice has to be visible too.
  QTRY_VERIFY_WITH_TIMEOUT(!prop(screen, "running").toBool() && shown(rig.find("adviceText")), 15000);
  QCOMPARE(text(rig.find("adviceText")), advice);
  QCOMPARE(prop(rig.find("accessStep"), "stepState").toString(), "good");
  QVERIFY(prop(rig.find("accessStep"), "subtitle").toString().startsWith("Active until "));
  QCOMPARE(prop(rig.find("serviceStep"), "subtitle").toString(), "Answers");
  // The page keeps one result for each server in the list, blocked ones included.
  QCOMPARE(prop(screen, "checks").toList().size(), ports.size());
  QVERIFY(shown(rig.find("sendReport")));
  QVERIFY(shown(rig.find("reportPrivacy")));
  QVERIFY(shown(rig.find("contactSupport")));
  // Check again runs a new check.
  int lists = requestsTo(api, "servers");
  click(rig.window.get(), rig.find("checkAgain"));
  // The count of list requests is part of the condition. Without it the test could pass on the old
  // result, before the new check has begun.
  QTRY_VERIFY_WITH_TIMEOUT(requestsTo(api, "servers") == lists + 1 && !prop(screen, "running").toBool(),
                           15000);
}

// A check over a running VPN would test the tunnel and not the user's network, so the page first
// asks to disconnect.
void HomeTest::checkAsksToDisconnectFirst() {
  FakeProvider api;
  api.me = accountJson("paid", true, 30);
  api.servers = serversJson({{"Frankfurt", "DE", api.http.port(), "reality", false}});
  VpnStatus connected;
  connected.state = VpnState::connected;
  connected.since = QDateTime::currentDateTime();
  ScreenRig rig({.api = api.baseUrl(), .stored = signedIn(), .status = connected,
                 .page = "CheckScreen"});
  QTRY_COMPARE(rig.top()->objectName(), "checkScreen");
  QTRY_VERIFY(shown(rig.find("disconnectFirst")));
  QVERIFY(!shown(rig.find("checkResults")));
  // No request for the server list shows that the check really waits, and does not run behind the
  // question.
  QCOMPARE(requestsTo(api, "servers"), 0);
  click(rig.window.get(), rig.find("checkDisconnect"));
  QTRY_COMPARE(rig.engine->stops, 1);
  // The advice appears without another press: the check starts by itself once the engine reports
  // the end of the session.
  QTRY_VERIFY_WITH_TIMEOUT(shown(rig.find("adviceText")), 15000);
  QVERIFY(!shown(rig.find("disconnectFirst")));
  QVERIFY(requestsTo(api, "servers") >= 1);
}

// The one test here over a real provider process, since the report has to be accepted by a server
// and not by a prepared answer.
void HomeTest::reportToSandbox() {
  SandboxProcess sandbox;
  DroppingServer dropping;
  // One server answers on the sandbox's own port and one drops its connections, which gives the
  // mixed result with "Some servers are blocked".
  writeFile(sandbox.serversFile(),
            serversJson({{"Frankfurt", "DE", sandbox.baseUrl().port()},
                         {"Yerevan", "AM", dropping.port()}}));
  QString token = sandboxAccount(sandbox, "report@example.test", true);
  // The sandbox signs its TLS certificate itself, so the app needs its CA to connect. The
  // account's token takes the place of the default one in signedIn.
  ScreenRig rig({.api = sandbox.baseUrl(), .ca = sandbox.caCertificates(),
                 .stored = signedIn({{"session_token", token}}), .page = "CheckScreen"});
  QTRY_COMPARE(rig.top()->objectName(), "checkScreen");
  QTRY_VERIFY_WITH_TIMEOUT(shown(rig.find("sendReport")), 15000);
  QVERIFY(text(rig.find("adviceText")).startsWith("Some servers are blocked"));
  click(rig.window.get(), rig.find("sendReport"));
  // On a failure, the message shows the state of the report and the error on the page.
  QTRY_VERIFY2(shown(rig.find("reportSent")),
               qPrintable(prop(rig.top(), "report").toString() + " " + text(rig.find("reportError"))));
  QVERIFY(!shown(rig.find("sendReport")));
  // The page saying "sent" is not proof enough; the line in the provider's log shows that the
  // report arrived.
  sandbox.waitForLog(QRegularExpression("report received: (\\d+) bytes"));
  // Check again shows the send button again.
  click(rig.window.get(), rig.find("checkAgain"));
  // A report belongs to one check, so a new result can be sent again and the earlier confirmation
  // goes.
  QTRY_VERIFY_WITH_TIMEOUT(shown(rig.find("sendReport")), 15000);
  QVERIFY(!shown(rig.find("reportSent")));
}

// Makes the main function that creates the application object and runs the test slots. The class
// is declared in the header, so no generated moc file has to be included here.
QTEST_MAIN(HomeTest)
