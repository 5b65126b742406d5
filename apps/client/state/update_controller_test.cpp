/*
 * Runs the update controller over a real API client against a local HTTP double, and once against
 * the sandbox. A test sets the double's reply, makes a controller that has loaded its store, and
 * then checks offers, dismissals, the six-hour rule, failures and download addresses. Time is a
 * clock the tests move by hand, and the double's list of requests shows whether a check really
 * asked.
 */
#include "state/update_controller.h"

#include <QSignalSpy>
#include <QTest>

#include "http_double.h"
#include "sandbox_process.h"
#include "state/update_controller_test.h"
#include "test_support.h"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// The texts go into the JSON unescaped, so they must hold no quotes or backslashes.
QByteArray updateBody(const QString& version, const QString& minVersion,
                      const QString& path = "/download/kestrune") {
  return QString(R"({"version":"%1","minVersion":"%2","downloadPath":"%3"})")
      .arg(version, minVersion, path)
      .toUtf8();
}

// An update controller over a real API client talking to a local double.
struct Rig {
  // Read again at each request, so a test changes the next answer by assigning to it.
  HttpDouble::Reply reply{404, R"({"code":"NOT_FOUND"})"};
  HttpDouble http{[this](const HttpDouble::Request&) { return reply; }};
  MemoryKeyValueStore store;
  std::unique_ptr<ApiClient> api;
  QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(12, 0));

  // Without addresses the client talks to the rig's own double; a test passes a list to put other
  // servers in front.
  explicit Rig(QList<QUrl> bases = {}) {
    if (bases.isEmpty()) bases = {base()};
    DeviceIdentity id;
    id.deviceId = "d";
    id.platform = "linux";
    api = std::make_unique<ApiClient>(bases, id, QList<QSslCertificate>{},
                                      std::chrono::milliseconds(2000));
  }
  QUrl base() const { return QUrl(QString::fromLatin1(http.baseUrl())); }
  // Each call builds a fresh controller over the same store and clock, which is how a test plays a
  // restart of the app.
  std::unique_ptr<UpdateController> make(std::optional<QString> platform = QString("linux")) {
    auto updates = std::make_unique<UpdateController>(std::nullopt, *api, platform, store);
    updates->now = [this] { return clock; };
    waitTask(updates->load());
    return updates;
  }
};

}  // namespace

// The rows take the running version to be 0.1.2; when the app's version rises, they have to be
// revised.
void UpdateControllerTest::offers_data() {
  QTest::addColumn<int>("status");
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<QString>("dismissed");
  QTest::addColumn<bool>("offered");
  QTest::addColumn<bool>("required");
  QTest::addColumn<QString>("offerVersion");
  QTest::newRow("no update") << 404 << QByteArray(R"({"code":"NOT_FOUND"})") << "" << false << false
                             << "";
  // An answer that isn't newer is no offer, so even a minimum of 0.9.0 requires nothing.
  QTest::newRow("same version, higher minimum")
      << 200 << updateBody("0.1.2", "0.9.0") << "" << false << false << "";
  QTest::newRow("older version") << 200 << updateBody("0.1.1", "0.0.1") << "" << false << false
                                 << "";
  QTest::newRow("newer") << 200 << updateBody("0.2.0", "0.1.0") << "" << true << false << "0.2.0";
  // Dismissing hides the offer but keeps it, so its version can still be read.
  QTest::newRow("newer, dismissed")
      << 200 << updateBody("0.2.0", "0.1.0") << "0.2.0" << false << false << "0.2.0";
  QTest::newRow("another version dismissed")
      << 200 << updateBody("0.2.1", "0.1.0") << "0.2.0" << true << false << "0.2.1";
  QTest::newRow("required, even when dismissed")
      << 200 << updateBody("0.3.0", "0.2.0") << "0.3.0" << false << true << "0.3.0";
  // The minimum itself is still allowed: 0.1.2 is not below 0.1.2.
  QTest::newRow("minimum is this version")
      << 200 << updateBody("0.3.0", "0.1.2") << "" << true << false << "0.3.0";
}

void UpdateControllerTest::offers() {
  QFETCH(int, status);
  QFETCH(QByteArray, body);
  QFETCH(QString, dismissed);
  Rig rig;
  rig.reply = {status, body};
  // Must come before make(), which loads the dismissed version.
  if (!dismissed.isEmpty()) rig.store.values["update_dismissed"] = dismissed;
  auto updates = rig.make();
  QSignalSpy notes(updates.get(), &UpdateController::changed);
  waitTask(updates->check());
  // One signal in every row, the 404 included: that answer counts as a completed check, not as a
  // failure.
  QCOMPARE(notes.size(), 1);
  QTEST(updates->offered(), "offered");
  QTEST(updates->required(), "required");
  QTEST(updates->offerVersion(), "offerVersion");
  QCOMPARE(rig.http.requests.size(), 1);
  // The controller has no abi here, so the query carries the platform alone.
  QCOMPARE(rig.http.requests[0].target, "/v1/app/update?platform=linux");
}

void UpdateControllerTest::dismissSurvivesARestartUntilANewVersion() {
  Rig rig;
  rig.reply = {200, updateBody("0.2.0", "0.1.0")};
  auto first = rig.make();
  waitTask(first->dismiss());  // no offer yet: nothing
  QVERIFY(!rig.store.values.contains("update_dismissed"));
  waitTask(first->check());
  QVERIFY(first->offered());
  QSignalSpy notes(first.get(), &UpdateController::changed);
  waitTask(first->dismiss());
  QCOMPARE(notes.size(), 1);
  QVERIFY(!first->offered());
  QCOMPARE(rig.store.values.value("update_dismissed"), "0.2.0");

  auto second = rig.make();  // the next start of the app
  QCOMPARE(second->dismissedVersion(), QString("0.2.0"));
  waitTask(second->check());
  QVERIFY(!second->offered());
  rig.reply = {200, updateBody("0.2.1", "0.1.0")};
  // The clock has not moved since the last check, so only a forced one asks.
  waitTask(second->check(true));
  QVERIFY(second->offered());
}

void UpdateControllerTest::checksAtMostEverySixHours() {
  Rig rig;
  rig.reply = {200, updateBody("0.2.0", "0.1.0")};
  auto updates = rig.make();
  const QDateTime start = rig.clock;
  waitTask(updates->check());
  QCOMPARE(updates->lastChecked(), start);
  // 5 h 59 min after the first check, one minute too early.
  rig.clock = start.addSecs(5 * 3600 + 59 * 60);
  waitTask(updates->check());
  QCOMPARE(rig.http.requests.size(), 1);
  // A forced check also restarts the six hours, so the times below count from here and not from
  // `start`.
  waitTask(updates->check(true));
  QCOMPARE(rig.http.requests.size(), 2);
  rig.clock = rig.clock.addSecs(6 * 3600 - 1);
  waitTask(updates->check());
  QCOMPARE(rig.http.requests.size(), 2);
  // Exactly six hours after the forced check, which is enough to ask again.
  rig.clock = rig.clock.addSecs(1);
  waitTask(updates->check());
  QCOMPARE(rig.http.requests.size(), 3);

  // Without a platform nothing is asked.
  auto none = rig.make(std::nullopt);
  // Even `force` does not get past a missing platform.
  waitTask(none->check(true));
  QCOMPARE(rig.http.requests.size(), 3);
}

void UpdateControllerTest::offlineKeepsTheOffer() {
  Rig rig;
  rig.reply = {200, updateBody("0.2.0", "0.1.0")};
  auto updates = rig.make();
  waitTask(updates->check());
  // A copy, to compare with after the failed check.
  const QDateTime answered = *updates->lastChecked();
  rig.reply = HttpDouble::Reply{};
  rig.reply.drop = true;
  // Past the six hours, so the unforced check is due and really meets the dropped connection.
  rig.clock = rig.clock.addSecs(7 * 3600);
  QSignalSpy notes(updates.get(), &UpdateController::changed);
  waitTask(updates->check());
  QVERIFY(rig.http.requests.size() >= 2);  // asked (the HTTP client may retry a dropped one)
  QVERIFY(updates->offered());
  QCOMPARE(*updates->lastChecked(), answered);
  QCOMPARE(notes.size(), 0);
  // Another error answer is quiet too; a malformed answer is not.
  rig.reply = {500, "oops"};
  // Asks without `force` and without moving the clock, because the failed check left the old time
  // in place.
  waitTask(updates->check());
  QVERIFY(updates->offered());
  // The body has no minVersion. That failure is not an ApiException, so check() passes it on.
  rig.reply = {200, R"({"version":"0.3.0"})"};
  QVERIFY(failureOf(updates->check()));
}

// The download address must belong to the server that answered, not to the first in the list.
void UpdateControllerTest::downloadUrlFollowsTheAnsweringAddress() {
  HttpDouble dead([](const HttpDouble::Request&) {
    HttpDouble::Reply r;
    r.drop = true;
    return r;
  });
  Rig second;  // its double answers
  // The client tries the dead address first and then the double of `second`; the double of `both`
  // is left out of the list.
  Rig both({QUrl(QString::fromLatin1(dead.baseUrl())), second.base()});
  second.reply = {200, updateBody("0.2.0", "0.1.0", "/download/kestrune-0.2.0")};
  auto updates = both.make();
  QVERIFY(!updates->downloadUrl());
  waitTask(updates->check());
  QCOMPARE(both.api->activeIndex(), 1);
  QCOMPARE(*updates->downloadUrl(), second.base().resolved(QUrl("/download/kestrune-0.2.0")));

  // An update without a download path is still an offer, only with no address to open.
  second.reply = {200, R"({"version":"0.2.0","minVersion":"0.1.0"})"};
  waitTask(updates->check(true));
  QVERIFY(updates->offered());
  QVERIFY(!updates->downloadUrl());
}

// The same path with the sandbox's own answer: a minimum of 0.2.0 makes 0.3.0 required, and
// therefore not offered.
void UpdateControllerTest::requiredByTheSandbox() {
  SandboxProcess sandbox({"--update", "0.3.0", "--min-version", "0.2.0"});
  MemoryKeyValueStore store;
  DeviceIdentity id;
  id.deviceId = "d";
  id.platform = "linux";
  ApiClient api({sandbox.baseUrl()}, id, sandbox.caCertificates(), std::chrono::seconds(5));
  UpdateController updates(std::nullopt, api, id.platform, store);
  waitTask(updates.load());
  waitTask(updates.check(true));
  QVERIFY(updates.required());
  QVERIFY(!updates.offered());
  QCOMPARE(updates.downloadUrl()->toString(),
           sandbox.baseUrl().toString() + "/download/kestrune-0.3.0-linux");
}

QTEST_GUILESS_MAIN(UpdateControllerTest)
