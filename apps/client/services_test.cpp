/*
 * Tests the service container with in-memory parts and local servers in place of the real API. Rig
 * supplies the parts and keeps the log, the stored values and the opened addresses outside the
 * container, so a test can inspect them or build a second container on the same values. Tests that
 * only need a ready container get it from created(), which waits for the start-up check. The order
 * test calls Services::create() directly, because it has to see that check still pending.
 */
#include "services.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QUrlQuery>

#include "http_double.h"
#include "sandbox_process.h"
#include "services_test.h"
#include "test_support.h"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

using Log = QStringList;

// A memory store that writes every access into the shared log.
class LoggingStore : public MemoryKeyValueStore {
 public:
  // Both references point into the Rig, so the values outlive this store and a second container
  // reads what the first one wrote.
  LoggingStore(Log& log, QHash<QString, QString>& shared) : log_(log), shared_(shared) {}
  QCoro::Task<std::optional<QString>> read(QString key) override {
    log_.append("read " + key);
    // nullopt means the key is absent; a stored empty string comes back as a value.
    if (!shared_.contains(key)) co_return std::nullopt;
    co_return QString(shared_.value(key));
  }
  QCoro::Task<> write(QString key, QString value) override {
    log_.append("write " + key);
    shared_.insert(key, value);
    co_return;
  }
  QCoro::Task<> remove(QString key) override {
    log_.append("delete " + key);
    shared_.remove(key);
    co_return;
  }

 private:
  Log& log_;
  QHash<QString, QString>& shared_;
};

// An engine that is always disconnected and counts no traffic. Only current() and forget() write
// to the log, so start, stop and traffic leave no trace in the order a test compares.
class LoggingEngine : public VpnEngine {
 public:
  explicit LoggingEngine(Log& log) : log_(log) {}
  QCoro::Task<VpnStatus> current() override {
    log_.append("engine status");
    co_return VpnStatus::disconnectedStatus();
  }
  QCoro::Task<> start(QString, QString, QString, QString) override { co_return; }
  QCoro::Task<> stop() override { co_return; }
  QCoro::Task<> forget() override {
    log_.append("engine forget");
    co_return;
  }
  QCoro::Task<std::optional<TrafficCounters>> traffic() override { co_return std::nullopt; }

 private:
  Log& log_;
};

// The parts of a container: everything in memory, the API at the given addresses.
struct Rig {
  Log log;
  QHash<QString, QString> stored;
  QList<QUrl> opened;
  // The lambdas capture this Rig by pointer, so it has to stay in place and outlive each container
  // built from the parts. The tests declare the Rig before the container for that reason, as
  // locals are destroyed in reverse order.
  ServiceParts parts(QList<QUrl> bases, QUrl site = QUrl("https://site.test")) {
    ServiceParts p;
    p.config = [this, bases, site] {
      log.append("config");
      AppConfig c;
      c.apiBaseUris = bases;
      c.siteUri = site;
      return c;
    };
    p.store = [this] {
      log.append("store");
      return std::make_unique<LoggingStore>(log, stored);
    };
    p.describeDevice = [] { return DeviceInfo{}; };
    p.engine = [this] {
      log.append("engine");
      return std::make_unique<LoggingEngine>(log);
    };
    p.geoData = [this] {
      log.append("geo data");
      return std::make_unique<GeoData>("/nonexistent");
    };
    // Records the address and reports success, so no browser is started and a test can compare
    // what would have been opened.
    p.openUrl = [this](const QUrl& url) {
      opened.append(url);
      return true;
    };
    // One second is well below the 5-second waits in these tests, so a request that gets no answer
    // times out while they are still waiting.
    p.apiTimeout = std::chrono::milliseconds(1000);
    return p;
  }
};

// Waits for the start-up check, which must not outlive the container it runs in.
std::unique_ptr<Services> created(Rig& rig, ServiceParts parts) {
  std::unique_ptr<Services> services = waitTask(Services::create(std::move(parts)));
  // After 5 seconds the container is returned even if the check is still running.
  QDeadlineTimer deadline(5000);
  while (!services->startupCheck().isDone() && !deadline.hasExpired()) QTest::qWait(5);
  return services;
}

QUrl urlOf(const HttpDouble& http) { return QUrl(QString::fromLatin1(http.baseUrl())); }

}  // namespace

void ServicesTest::createBuildsInTheFixedOrder() {
  // The update request is never answered: create() must not wait for it.
  HttpDouble http([](const HttpDouble::Request& request) {
    // Every other path gets an empty 204. The silent flag holds back the answer to the update
    // request, which keeps startupCheck() open for the assertions below.
    HttpDouble::Reply r{204, {}};
    r.silent = request.target.startsWith("/v1/app/update");
    return r;
  });
  Rig rig;
  std::unique_ptr<Services> services = waitTask(Services::create(rig.parts({urlOf(http)})));
  // The whole log is compared, so a read that is added, dropped or moved fails here. "write
  // device_id" appears because the store starts empty; the id is made and saved before the
  // preferences are read.
  QCOMPARE(rig.log,
           (Log{"config", "store", "read device_id", "write device_id", "read language",
                "read appearance", "read intro_seen", "engine", "geo data", "engine status",
                "read location", "read block_ads", "read auto_connect", "read favourite_locations",
                "read recent_locations", "read update_dismissed"}));
  QCOMPARE(rig.stored.value("device_id").size(), 36);
  // create() does not wait for the update request, so it may reach the server a little later and
  // the count is polled.
  QTRY_COMPARE(http.requests.size(), 1);
  QVERIFY(http.requests[0].target.startsWith("/v1/app/update?"));
  QVERIFY(!services->startupCheck().isDone());
  // The stored sign-in is the shell's to restore.
  QCOMPARE(services->session().status(), SessionStatus::loading);
  QCOMPARE(&services->api(), &services->session().api());
  QVERIFY(!services->latency().measuring());

  // The session's clear forgets the connection through the VPN controller.
  rig.log.clear();
  waitTask(services->session().signOut());
  QVERIFY(rig.log.contains("engine forget"));
  // The stored token goes first and the engine is told to forget afterwards. The log was cleared
  // before signOut(), so start-up entries cannot affect the two positions.
  QVERIFY(rig.log.indexOf("delete session_token") < rig.log.indexOf("engine forget"));
  // The start-up check ends by its time limit, quietly.
  QTRY_VERIFY_WITH_TIMEOUT(services->startupCheck().isDone(), 5000);
  // A check that ran out of time leaves no time of last check, just as if none had been made.
  QVERIFY(!services->updates().lastChecked());
}

void ServicesTest::preferencesSurviveARestart() {
  Rig rig;
  // The API address is a closed local port, so the values compared after the restart can come only
  // from the store.
  QList<QUrl> offline{QUrl("https://127.0.0.1:" + QString::number(closedPort()))};
  {
    // The inner block destroys this container before the next one is built, so only rig.stored
    // carries over.
    auto services = created(rig, rig.parts(offline));
    waitTask(services->locale().choose(QString("hy")));
    waitTask(services->appearance().choose(ThemeMode::dark));
    waitTask(services->onboarding().markSeen());
    waitTask(services->vpn().chooseLocation(QString("DE|Berlin")));
    waitTask(services->vpn().setAutoConnect(false));
  }
  // Read from the store before the second start. The last comparison then shows that the id was
  // reused and not generated again.
  const QString deviceId = rig.stored.value("device_id");
  auto again = created(rig, rig.parts(offline));
  QCOMPARE(again->locale().languageCode(), "hy");
  QCOMPARE(again->appearance().mode(), ThemeMode::dark);
  QVERIFY(again->onboarding().seen());
  QCOMPARE(again->vpn().location(), QString("DE|Berlin"));
  QVERIFY(!again->vpn().autoConnect());
  QCOMPARE(again->api().identity.deviceId, deviceId);
}

void ServicesTest::siteFollowsTheAnsweringAddress() {
  // Closes the connection without a reply, which makes the client move on to its next address.
  HttpDouble dead([](const HttpDouble::Request&) {
    HttpDouble::Reply r;
    r.drop = true;
    return r;
  });
  // A 404 with an error body is still an answer, so the client stays on this address.
  HttpDouble live([](const HttpDouble::Request&) {
    return HttpDouble::Reply{404, R"({"code":"NOT_FOUND"})"};
  });
  Rig rig;
  auto services = created(rig, rig.parts({urlOf(live), urlOf(dead)}));
  QCOMPARE(services->api().activeIndex(), 0);
  // With index 0 active the root comes from siteUri, and the language becomes the first path
  // segment.
  QCOMPARE(services->accountPage("de"), QUrl("https://site.test/de/account"));
  // The addresses are now swapped. The new container is complete before the assignment destroys
  // the old one, so for a moment both use the same Rig.
  services = created(rig, rig.parts({urlOf(dead), urlOf(live)}));
  QCOMPARE(services->api().activeIndex(), 1);  // the start-up check went to the second
  QCOMPARE(services->siteUrl(), urlOf(live).resolved(QUrl("/")));
  QCOMPARE(services->accountPage("de"), urlOf(live).resolved(QUrl("/de/account")));
}

void ServicesTest::plansPageAndItsFallback() {
  HttpDouble::Reply webLogin{200, R"({"token":"a+b/c="})"};
  // webLogin is captured by reference, so assigning to it later changes what the running server
  // answers.
  HttpDouble http([&webLogin](const HttpDouble::Request& r) {
    if (r.target.startsWith("/v1/app/web-login")) return webLogin;
    return HttpDouble::Reply{404, R"({"code":"NOT_FOUND"})"};
  });
  Rig rig;
  // The site address has a path and a query on purpose. Pages are built from its root, so
  // "/base?x=1" must not show up in the results.
  auto services = created(rig, rig.parts({urlOf(http)}, QUrl("https://site.test/base?x=1")));
  QUrl plans = waitTask(services->plansPage("fr"));
  // The token has to be percent-encoded: "+" becomes %2B, "/" becomes %2F and "=" becomes %3D. A
  // bare "+" in a query can be read as a space, which would spoil the token.
  QCOMPARE(plans.toString(QUrl::FullyEncoded), "https://site.test/fr/login/app?t=a%2Bb%2Fc%3D");
  QCOMPARE(QUrlQuery(plans).queryItemValue("t", QUrl::FullyDecoded), "a+b/c=");

  // A 401 yields no login token, so openPlans() opens the account page instead of failing.
  webLogin = {401, R"({"code":"UNAUTHORIZED"})"};
  waitTask(services->openPlans("es"));
  QCOMPARE(rig.opened, QList<QUrl>{QUrl("https://site.test/es/account")});
}

void ServicesTest::connectionCheckAndReport() {
  // Gives the sandbox the code GIFT3, which is redeemed further down to gain access.
  SandboxProcess sandbox({"--code", "GIFT3:3:1"});
  // The two servers are set up for different results. "up" points at the sandbox's own port, where
  // the probe finds a TLS server, while "down" has an empty servers list and so no address. One ok
  // out of two makes the advice someBlocked.
  writeFile(sandbox.serversFile(), QString(R"({"servers":[
      {"id":"up","name":"Here","countryCode":"DE","protocol":"reality",
       "outbound":{"protocol":"vless","settings":{"vnext":[{"address":"127.0.0.1","port":%1}]}}},
      {"id":"down","name":"Gone","countryCode":"FR","protocol":"xhttp",
       "outbound":{"protocol":"shadowsocks","settings":{"servers":[]}}}],
    "directRouting":["geoip:private"]})")
                                       .arg(sandbox.baseUrl().port())
                                       .toUtf8());
  Rig rig;
  ServiceParts parts = rig.parts({sandbox.baseUrl()});
  // The first config function is kept and called inside the new one, so its addresses and its log
  // entry remain. Only the sandbox's certificate authority is added, which lets TLS to the sandbox
  // be verified.
  auto config = parts.config;
  QList<QSslCertificate> ca = sandbox.caCertificates();
  parts.config = [config, ca] {
    AppConfig c = config();
    c.extraCaCertificates = ca;
    return c;
  };
  auto services = created(rig, std::move(parts));
  SessionController& session = services->session();
  waitTask(session.requestCode("fay@example.test", "en"));
  // The sandbox writes the six-digit sign-in code to its log, and the pattern's group picks it
  // out, so no mail is needed.
  QString code = sandbox.waitForLog(QRegularExpression("code for fay@example.test: (\\d{6})"));
  waitTask(session.verifyCode("fay@example.test", code, "en"));

  // The user is signed in but has no access yet. loadServers() throws before serviceOk is set, so
  // checks stays empty and the advice becomes noService.
  CheckFindings noAccess = waitTask(runConnectionCheck(*services));
  QVERIFY(!noAccess.serviceOk);  // the server list is refused
  QVERIFY(!noAccess.checks);
  QCOMPARE(noAccess.advice(), CheckAdvice::noService);

  waitTask(session.redeemCode("GIFT3"));
  CheckFindings found = waitTask(runConnectionCheck(*services));
  QVERIFY(found.serviceOk && !found.mirror);
  QCOMPARE(found.checks->size(), 2);
  QCOMPARE((*found.checks)[0].result, CheckResult::ok);           // the sandbox's own TLS port
  QCOMPARE((*found.checks)[1].result, CheckResult::unreachable);  // no endpoint to probe
  QCOMPARE(found.advice(), CheckAdvice::someBlocked);
  Json report = found.report("linux");
  // Comparing the text also fixes the key order, which is the order report() inserts the keys in.
  // The version is part of the prefix, so this line has to change together with kAppVersion.
  QVERIFY(
      QString::fromStdString(report.dump())
          .startsWith(R"({"platform":"linux","appVersion":"0.1.2","mainDomain":true,"results":[)"));
  QCOMPARE(report["results"].size(), 2u);
  // The report identifies a server by its id, whereas toMap() gives the name and no id.
  QVERIFY(report["results"][1]["serverId"] == "down");
  QCOMPARE(found.toMap().value("checks").toList()[1].toMap().value("result").toString(),
           "unreachable");
}

// Qt Test finds this table by its _data suffix and runs apiErrorMessages() once for each row. The
// texts are the exact English ones, so a change of wording has to be made here too.
void ServicesTest::apiErrorMessages_data() {
  QTest::addColumn<QString>("code");    // "" for a failure that is not an API error
  QTest::addColumn<int>("retryAfter");  // -1 for none
  QTest::addColumn<QString>("text");
  auto row = [](const char* name, QString code, int retryAfter, QString text) {
    QTest::newRow(name) << code << retryAfter << text;
  };
  row("not an API error", "", -1, "Something went wrong. Please try again.");
  row("network", "NETWORK", -1, "Can’t reach our server. Check your internet and try again.");
  row("invalid code", "INVALID_CODE", -1, "The code is wrong or has expired.");
  row("too many attempts", "TOO_MANY_ATTEMPTS", -1, "Too many tries. Ask for a new code.");
  // A given wait appears in the text, here 42 seconds; without one, the next row expects 60.
  row("rate limited", "RATE_LIMITED", 42, "Wait 42 seconds before asking for a new code.");
  row("rate limited, no wait given", "RATE_LIMITED", -1,
      "Wait 60 seconds before asking for a new code.");
  row("trial used", "TRIAL_ALREADY_USED", -1, "You have already used your free trial.");
  row("country", "COUNTRY_NOT_AVAILABLE", -1, "This country isn’t available yet.");
  row("device limit", "DEVICE_LIMIT_REACHED", -1, "All your devices are in use");
  row("no access", "NO_ACCESS", -1, "Your access has ended");
  row("login expired", "LOGIN_EXPIRED", -1, "The sign-in expired or was cancelled. Try again.");
  row("telegram unavailable", "TELEGRAM_UNAVAILABLE", -1,
      "Signing in with Telegram isn’t available yet. Use your email.");
  row("code invalid", "ACCESS_CODE_INVALID", -1, "There is no such code, or its time is over.");
  row("code used up", "ACCESS_CODE_USED_UP", -1,
      "This code has been used as many times as it allows.");
  row("code already used", "ACCESS_CODE_ALREADY_USED", -1, "You have used this code already.");
  // HTTP_502 and UNAUTHORIZED have no text of their own and get the same general sentence as a
  // failure from outside the API.
  row("an HTTP status", "HTTP_502", -1, "Something went wrong. Please try again.");
  row("another code", "UNAUTHORIZED", -1, "Something went wrong. Please try again.");
}

void ServicesTest::apiErrorMessages() {
  QFETCH(QString, code);
  QFETCH(int, retryAfter);
  std::exception_ptr error;
  if (code.isEmpty()) {
    // Stands for any failure that is not an ApiException; its message must not reach the user.
    error = std::make_exception_ptr(JsonTypeError("me: trialAvailable missing"));
  } else {
    // The message differs from every expected text, so a row fails if it is ever shown. A negative
    // retryAfter becomes nullopt, which keeps "no wait given" apart from a wait of 0.
    error = std::make_exception_ptr(
        ApiException(code, "the API's own words", 400,
                     retryAfter < 0 ? std::nullopt : std::optional<qint64>(retryAfter)));
  }
  // The English texts are looked up directly, so this test needs no container. QTEST compares with
  // the row's "text" column.
  QTEST(apiErrorMessage(*lookupAppLocalizations(u"en"), error), "text");
}

// Supplies main() with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(ServicesTest)
