// The API client against the sandbox provider over HTTPS, trusting the sandbox's own CA.
#include "api/api_sandbox_test.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include "api/api_client.h"
#include "sandbox_process.h"
#include "test_support.h"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// Only the id varies, since the tests tell devices apart by it; the model is compared later in the
// device list.
DeviceIdentity device(const QString& id) {
  DeviceIdentity d;
  d.deviceId = id;
  d.platform = "linux";
  d.osVersion = "12";
  d.model = "Debian 12";
  return d;
}

// Trusts the sandbox's certificates on top of the system's, without which calls would end as
// NETWORK.
std::unique_ptr<ApiClient> clientOf(const SandboxProcess& sandbox, const QString& deviceId) {
  return std::make_unique<ApiClient>(QList<QUrl>{sandbox.baseUrl()}, device(deviceId),
                                     sandbox.caCertificates(), std::chrono::seconds(5));
}

// Signs in with the one-time code the sandbox writes to its log.
QString signIn(SandboxProcess& sandbox, ApiClient& api, const QString& email) {
  // The order matters: the code has to be requested before the log can show it, and verified
  // before there is a session token.
  waitTask(api.requestCode(email, "en"));
  // The address is escaped because its dots would otherwise match any character. The group takes
  // the six digits of the code.
  QString code = sandbox.waitForLog(
      QRegularExpression("code for " + QRegularExpression::escape(email) + ": (\\d{6})"));
  Session s = waitTask(api.verifyCode(email, code, "en"));
  // From here on the client's calls carry the session; verifyCode() itself does not store the
  // token.
  api.token = s.sessionToken;
  return code;
}

}  // namespace

void ApiSandboxTest::untrustedCertificateIsANetworkFailure() {
  SandboxProcess sandbox;
  // The extra certificate list is empty, so the TLS handshake fails before any HTTP status exists.
  // send() counts that as a connection failure, and with no further address the call ends as
  // NETWORK.
  ApiClient untrusting({sandbox.baseUrl()}, device("d"), {}, std::chrono::seconds(5));
  auto failure = caught<ApiException>(failureOf(untrusting.countries()));
  QVERIFY(failure);
  QCOMPARE(failure->code, "NETWORK");
}

void ApiSandboxTest::emailSignInTrialAndServers() {
  SandboxProcess sandbox;
  // The later checks on servers() rely on this content: one server, its address and the direct
  // routing entry.
  writeFile(sandbox.serversFile(), R"({"servers":[
      {"id":"v1","name":"Berlin","countryCode":"DE","protocol":"reality",
       "outbound":{"protocol":"vless","settings":{"vnext":[{"address":"198.51.100.7","port":443}]}}}],
    "directRouting":["geoip:private"]})");
  auto api = clientOf(sandbox, "dev-a");
  QList<Country> countries = waitTask(api->countries());
  QVERIFY(!countries.isEmpty());

  QString code = signIn(sandbox, *api, "ann@example.test");
  // A second request within a minute is rate limited, with the time to wait.
  auto limited = caught<ApiException>(failureOf(api->requestCode("ann@example.test", "en")));
  QCOMPARE(limited->code, "RATE_LIMITED");
  QVERIFY(limited->retryAfter && *limited->retryAfter > 0);
  // A used code does not sign in again.
  QCOMPARE(caught<ApiException>(failureOf(api->verifyCode("ann@example.test", code, "en")))->code,
           "INVALID_CODE");

  AppMe me = waitTask(api->me());
  QCOMPARE(me.email, QString("ann@example.test"));
  // Signed in but without a subscription, which is why servers() is refused with NO_ACCESS until
  // the trial has started.
  QVERIFY(me.trialAvailable && !me.subscription);
  QCOMPARE(caught<ApiException>(failureOf(api->servers()))->code, "NO_ACCESS");
  AppSubscription trial = waitTask(api->startTrial("DE", "en"));
  QVERIFY(trial.active);
  QCOMPARE(trial.kind, AccessKind::trial);
  QCOMPARE(caught<ApiException>(failureOf(api->startTrial("DE", "en")))->code,
           "TRIAL_ALREADY_USED");
  // The trial is already used at this point, yet the unknown country is what gets reported, so the
  // sandbox checks the country first.
  QCOMPARE(caught<ApiException>(failureOf(api->startTrial("ZZ", "en")))->code,
           "COUNTRY_NOT_AVAILABLE");

  AppServers servers = waitTask(api->servers());
  QCOMPARE(servers.servers.size(), 1);
  QCOMPARE(servers.servers[0].endpoint()->address, "198.51.100.7");
  QCOMPARE(servers.directRouting, QStringList{"geoip:private"});
  Devices devices = waitTask(api->devices());
  QCOMPARE(devices.devices.size(), 1);
  QVERIFY(devices.devices[0].current);
  QCOMPARE(devices.devices[0].model, QString("Debian 12"));

  Referral referral = waitTask(api->referral());
  QVERIFY(referral.link.startsWith(sandbox.baseUrl().toString()));
  // True here means that the answer will come by email.
  QVERIFY(waitTask(api->writeToSupport("hello", "en")));
  Json report = Json::object();
  report["appVersion"] = "0.1.2";
  waitTask(api->sendReport(report));
  QVERIFY(!waitTask(api->webLoginToken()).isEmpty());

  int unauthorized = 0;
  // Set just before logout, so the count covers only what follows.
  api->onUnauthorized = [&unauthorized] { ++unauthorized; };
  waitTask(api->logout());
  // logout() leaves the token in the client, so me() still sends the ended session. That gives a
  // 401 on a request with a token, which is the case that runs the callback.
  QCOMPARE(caught<ApiException>(failureOf(api->me()))->statusCode, 401);
  QCOMPARE(unauthorized, 1);
}

void ApiSandboxTest::deviceLimitCarriesTheDevices() {
  // With room for one device, the second one below runs into the limit.
  SandboxProcess sandbox({"--device-limit", "1"});
  auto first = clientOf(sandbox, "dev-1");
  signIn(sandbox, *first, "bo@example.test");
  waitTask(first->startTrial("NL", "en"));
  waitTask(first->servers());

  // The same account on a second device, signed in through Telegram (a second code for the
  // same address would be rate limited).
  auto second = clientOf(sandbox, "dev/2");
  TelegramLogin login = waitTask(second->startTelegram());
  sandbox.command("grant-telegram bo@example.test");
  sandbox.waitForLog(QRegularExpression("confirmed for bo@example.test"));
  // The optional is read without a check, so the confirmation has to be in the log before this
  // call. The token is obtained despite the limit, which shows up only at servers().
  second->token = waitTask(second->checkTelegram(login.secret))->sessionToken;
  auto limit = caught<ApiException>(failureOf(second->servers()));
  QVERIFY(limit);
  QCOMPARE(limit->code, "DEVICE_LIMIT_REACHED");
  QCOMPARE(limit->statusCode, 403);
  QVERIFY(limit->devices);
  QCOMPARE(limit->devices->limit, 1);
  QCOMPARE(limit->devices->devices[0].id, "dev-1");
  // The listed device is dev-1, while dev/2 is asking, so it is not the current one.
  QVERIFY(!limit->devices->devices[0].current);

  // A device refused by the limit can still remove another one. That frees the place, and the next
  // servers() succeeds.
  Devices left = waitTask(second->removeDevice("dev-1"));
  QVERIFY(left.devices.isEmpty());
  waitTask(second->servers());
  // An id with a slash travels as one path segment.
  Devices after = waitTask(first->removeDevice("dev/2"));
  // The first client can still make this call after its own device was removed, and taking out
  // dev/2 leaves the list empty.
  QVERIFY(after.devices.isEmpty());
}

void ApiSandboxTest::telegramConfirmation() {
  SandboxProcess sandbox;
  auto api = clientOf(sandbox, "dev-t");
  TelegramLogin login = waitTask(api->startTelegram());
  QVERIFY(!waitTask(api->checkTelegram(login.secret)));  // pending
  // The user confirms in Telegram: the bot link's page stands for that.
  QNetworkAccessManager web;
  QNetworkRequest request(login.botUrl);
  // This request does not go through ApiClient, so it has to be told about the sandbox's
  // certificates itself.
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.addCaCertificates(sandbox.caCertificates());
  request.setSslConfiguration(ssl);
  std::unique_ptr<QNetworkReply> reply(web.get(request));
  // Runs the event loop while waiting; without it the reply would not progress.
  QTRY_VERIFY(reply->isFinished());
  QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
  std::optional<Session> session = waitTask(api->checkTelegram(login.secret));
  QVERIFY(session && !session->sessionToken.isEmpty());
  api->token = session->sessionToken;
  QVERIFY(waitTask(api->me()).telegram);
  // The login is used up.
  QCOMPARE(caught<ApiException>(failureOf(api->checkTelegram(login.secret)))->code,
           "LOGIN_EXPIRED");

  // A fresh login, because the first one is used up. This time a sandbox command confirms it
  // instead of the bot page.
  TelegramLogin next = waitTask(api->startTelegram());
  sandbox.command("grant-telegram cy@example.test");
  // The command is carried out in another process, so a check made before this log line could
  // still find the login pending.
  sandbox.waitForLog(QRegularExpression("confirmed for cy@example.test"));
  QVERIFY(waitTask(api->checkTelegram(next.secret)));
}

void ApiSandboxTest::updatesAndCodes() {
  SandboxProcess none;
  auto api = clientOf(none, "dev-u");
  // This sandbox offers no update, which the client reports as an empty result and not as an
  // error.
  QVERIFY(!waitTask(api->update()));

  // The code gives 7 days and can be used once, as the checks below expect.
  SandboxProcess offering({"--update", "0.2.0", "--min-version", "0.1.0", "--code", "GIFT7:7:1"});
  auto b = clientOf(offering, "dev-b");
  std::optional<AppUpdate> update = waitTask(b->update());
  QVERIFY(update);
  QCOMPARE(update->version, "0.2.0");
  // The download path is resolved against the address that answered, so it points to the sandbox.
  QCOMPARE(b->resolve(*update->downloadPath).host(), "127.0.0.1");

  signIn(offering, *b, "di@example.test");
  QCOMPARE(caught<ApiException>(failureOf(b->redeemCode("NOPE")))->code, "ACCESS_CODE_INVALID");
  RedeemedCode redeemed = waitTask(b->redeemCode("GIFT7"));
  QCOMPARE(redeemed.days, 7);
  // A redeemed code counts as paid access, unlike the trial.
  QCOMPARE(waitTask(b->me()).subscription->kind, AccessKind::paid);
  // The same account trying again gets a different error from another account, which finds the
  // single use gone.
  QCOMPARE(caught<ApiException>(failureOf(b->redeemCode("GIFT7")))->code,
           "ACCESS_CODE_ALREADY_USED");
  auto c = clientOf(offering, "dev-c");
  signIn(offering, *c, "ed@example.test");
  QCOMPARE(caught<ApiException>(failureOf(c->redeemCode("GIFT7")))->code, "ACCESS_CODE_USED_UP");
}

QTEST_GUILESS_MAIN(ApiSandboxTest)
