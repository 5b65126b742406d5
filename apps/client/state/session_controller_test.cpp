// The session controller against the sandbox provider (or a local double where a request count
// matters), with a VPN controller over the scripted stand-in bridge receiving the forget.
#include "state/session_controller.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>

#include "http_double.h"
#include "sandbox_process.h"
#include "state/session_controller_test.h"
#include "state/vpn_controller.h"
#include "test_support.h"
#include "vpn/service_vpn_engine.h"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// Every request to the stand-in bridge gets a disconnected status.
constexpr const char* kBridgeScript =
    R"({"default":{"send":["{\"id\":$ID,\"result\":{\"state\":\"disconnected\"}}"]}})";

// Wires the real controllers together for one test. Members are destroyed in reverse order: the
// session goes first, while the client it detaches from and the VPN controller its callback points
// to still exist, and the temporary directory goes last.
struct Rig {
  QTemporaryDir dir;
  MemoryKeyValueStore store;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<ServiceVpnEngine> engine;
  std::unique_ptr<GeoData> geo;
  std::unique_ptr<VpnController> vpn;
  std::unique_ptr<SessionController> session;
  QStringList statuses;  // the status at every notification

  // The two-step setup lets a test choose the base URLs, either a sandbox, a local double or a
  // closed port. Nothing is loaded here, so a test can still put a token into the store before it
  // calls init.
  Rig(QList<QUrl> bases, QList<QSslCertificate> ca = {}) {
    DeviceIdentity id;
    id.deviceId = "dev-s";
    id.platform = "linux";
    api = std::make_unique<ApiClient>(bases, id, ca, std::chrono::seconds(5));
    writeFile(dir.path() + "/script.json", kBridgeScript);
    QString script = dir.path() + "/script.json", record = recordPath();
    // The paths are captured by value because the engine calls this launcher later, when the
    // constructor's locals may be gone.
    engine = std::make_unique<ServiceVpnEngine>([script, record] {
      return launchProcess(KESTRUNE_FAKE_BRIDGE, {script, record});
    });
    geo = std::make_unique<GeoData>(dir.path() + "/assets");
    vpn = std::make_unique<VpnController>(*api, *engine, store, *geo);
    session = std::make_unique<SessionController>(*api, store);
    VpnController* v = vpn.get();
    session->onSignedOut = [v] { return v->forget(); };
    // Reads the status at the moment of the signal, so the list shows what a listener would have
    // seen, in order.
    QObject::connect(session.get(), &SessionController::changed,
                     [this] { statuses.append(session->statusName()); });
  }
  // The engine must not go while its first status query still opens the bridge.
  ~Rig() {
    // Waits in 10 ms steps, for at most five seconds, so a bridge that never answers cannot hang
    // the run.
    QDeadlineTimer deadline(5000);
    while (!vpn->ready().isDone() && !deadline.hasExpired()) QTest::qWait(10);
  }
  explicit Rig(const SandboxProcess& sandbox)
      : Rig(QList<QUrl>{sandbox.baseUrl()}, sandbox.caCertificates()) {}

  QString recordPath() const { return dir.path() + "/record.txt"; }
  // Counts the forget requests in the bridge's record file, which shows that the call got as far
  // as the bridge process.
  int forgets() const { return readFile(recordPath()).count(R"("method":"forget")"); }
};

// Nothing listens on the port, so requests fail without an answer, as they would offline.
QString offlineBase() { return "https://127.0.0.1:" + QString::number(closedPort()); }

// Takes the six-digit code from the sandbox's log. The address is escaped because its dots would
// otherwise match other characters.
QString codeFor(SandboxProcess& sandbox, const QString& email) {
  return sandbox.waitForLog(
      QRegularExpression("code for " + QRegularExpression::escape(email) + ": (\\d{6})"));
}

// The order matters: the code appears in the log only after it was requested. The session must be
// able to reach the sandbox.
void signInByCode(SandboxProcess& sandbox, SessionController& session, const QString& email) {
  waitTask(session.requestCode(email, "en"));
  waitTask(session.verifyCode(email, codeFor(sandbox, email), "en"));
}

// Gives a well-formed code that is sure to be wrong: "123456" yields "000000", and "000000" itself
// yields "111111".
QString otherCode(const QString& code) { return code == "000000" ? "111111" : "000000"; }

}  // namespace

// The double would answer any request with a 500, but the point is that its request list stays
// empty: without a stored token init does not contact the API.
void SessionControllerTest::startsSignedOutWithoutARequest() {
  HttpDouble http([](const HttpDouble::Request&) { return HttpDouble::Reply{500, "{}"}; });
  Rig rig({QUrl(QString::fromLatin1(http.baseUrl()))});
  QCOMPARE(rig.session->status(), SessionStatus::loading);
  waitTask(rig.session->init());
  QCOMPARE(rig.statuses, QStringList{"signedOut"});
  QVERIFY(http.requests.isEmpty());
  QVERIFY(!rig.api->token);
}

// A failed account request must not cost the user the session: the token stays in the store and on
// the client, and the record is simply missing.
void SessionControllerTest::storedTokenOfflineStaysSignedIn() {
  Rig rig({QUrl(offlineBase())});
  rig.store.values["session_token"] = "tok";
  waitTask(rig.session->init());
  QCOMPARE(rig.statuses, QStringList{"signedIn"});
  QVERIFY(!rig.session->me());
  QCOMPARE(rig.api->token, QString("tok"));
  QCOMPARE(rig.store.values.value("session_token"), "tok");
}

void SessionControllerTest::rejectedStoredTokenSignsOutAndForgets() {
  SandboxProcess sandbox;
  Rig rig(sandbox);
  rig.store.values["session_token"] = "stale";
  waitTask(rig.session->init());
  // Polled, because the 401 starts the clearing without awaiting it, so init may complete before
  // the status changes.
  QTRY_COMPARE(rig.session->status(), SessionStatus::signedOut);
  // init reports signedIn although the token was rejected; the signedOut notification follows from
  // the clearing.
  QCOMPARE(rig.statuses.first(), "signedIn");
  QCOMPARE(rig.statuses.last(), "signedOut");
  QVERIFY(!rig.store.values.contains("session_token"));
  QVERIFY(!rig.api->token);
  QTRY_COMPARE(rig.forgets(), 1);
}

// Walks one address through a wrong code, a refused resend and the right code, then uses up the
// attempts of a second address while the first stays signed in.
void SessionControllerTest::codeSignInWrongThenRightAndResendLimits() {
  SandboxProcess sandbox;
  Rig rig(sandbox);
  waitTask(rig.session->init());
  const QString email = "ann@example.test";
  waitTask(rig.session->requestCode(email, "en"));
  QString code = codeFor(sandbox, email);

  auto wrong =
      caught<ApiException>(failureOf(rig.session->verifyCode(email, otherCode(code), "en")));
  QVERIFY(wrong);
  QCOMPARE(wrong->code, "INVALID_CODE");
  QCOMPARE(rig.session->status(), SessionStatus::signedOut);
  // The failure comes before _signedIn, so neither copy of the token may exist.
  QVERIFY(!rig.store.values.contains("session_token") && !rig.api->token);

  // Asking again within the minute is refused with the time left.
  auto limited = caught<ApiException>(failureOf(rig.session->requestCode(email, "en")));
  QVERIFY(limited);
  QCOMPARE(limited->code, "RATE_LIMITED");
  QVERIFY(limited->retryAfter && *limited->retryAfter > 0 && *limited->retryAfter <= 60);

  waitTask(rig.session->verifyCode(email, code, "en"));
  QCOMPARE(rig.session->status(), SessionStatus::signedIn);
  QCOMPARE(rig.session->me()->email, email);
  QVERIFY(rig.api->token && !rig.api->token->isEmpty());
  QCOMPARE(rig.store.values.value("session_token"), *rig.api->token);
  // Two entries in total: requesting a code and failing to verify one do not notify.
  QCOMPARE(rig.statuses, (QStringList{"signedOut", "signedIn"}));

  // Five wrong tries use the code up: even the right one fails afterwards.
  const QString other = "bo@example.test";
  waitTask(rig.session->requestCode(other, "en"));
  QString code2 = codeFor(sandbox, other);
  QStringList codes;
  // The first four tries answer INVALID_CODE and the fifth TOO_MANY_ATTEMPTS. After that the right
  // code is refused as INVALID_CODE, like an unknown one.
  for (int i = 0; i < 5; ++i) {
    auto e =
        caught<ApiException>(failureOf(rig.session->verifyCode(other, otherCode(code2), "en")));
    codes.append(e ? e->code : "none");
  }
  QCOMPARE(codes, (QStringList{"INVALID_CODE", "INVALID_CODE", "INVALID_CODE", "INVALID_CODE",
                               "TOO_MANY_ATTEMPTS"}));
  QCOMPARE(caught<ApiException>(failureOf(rig.session->verifyCode(other, code2, "en")))->code,
           "INVALID_CODE");
  QCOMPARE(rig.session->me()->email, email);  // still the first account
}

// Covers the three answers of a Telegram check: pending gives false, confirmed signs in, and
// expired throws.
void SessionControllerTest::telegramGrantAndExpiry() {
  SandboxProcess sandbox({"--telegram-ttl", "1"});
  Rig rig(sandbox);
  waitTask(rig.session->init());
  TelegramLogin login = waitTask(rig.session->startTelegram());
  QVERIFY(login.botUrl.isValid() && !login.secret.isEmpty());
  QVERIFY(!waitTask(rig.session->checkTelegram(login)));  // pending: nothing changes
  QCOMPARE(rig.statuses, QStringList{"signedOut"});
  QVERIFY(!rig.store.values.contains("session_token"));

  sandbox.command("grant-telegram cy@example.test");
  // The command is handled by another process, so its log line is awaited before the next check
  // relies on it.
  QVERIFY(!sandbox.waitForLog(QRegularExpression("confirmed for cy@example.test")).isEmpty());
  QVERIFY(waitTask(rig.session->checkTelegram(login)));
  QCOMPARE(rig.session->status(), SessionStatus::signedIn);
  QVERIFY(rig.session->me()->telegram);
  QCOMPARE(rig.store.values.value("session_token"), *rig.api->token);

  // A login nobody confirms runs out: the check then answers LOGIN_EXPIRED.
  TelegramLogin unconfirmed = waitTask(rig.session->startTelegram());
  QString code;
  QDeadlineTimer deadline(10000);
  // Checks every 100 ms until the API throws. While the login is pending each check must return
  // false, and the deadline ends the loop with an empty code if no error arrives.
  while (code.isEmpty() && !deadline.hasExpired()) {
    try {
      QVERIFY(!waitTask(rig.session->checkTelegram(unconfirmed)));
      QTest::qWait(100);
    } catch (const ApiException& e) {
      code = e.code;
    }
  }
  QCOMPARE(code, "LOGIN_EXPIRED");
  // An expired login attempt leaves the existing session alone.
  QCOMPARE(rig.session->status(), SessionStatus::signedIn);
}

void SessionControllerTest::trialAndCodesRefreshTheAccount() {
  SandboxProcess sandbox({"--code", "GIFT7:7:5"});
  Rig rig(sandbox);
  waitTask(rig.session->init());
  signInByCode(sandbox, *rig.session, "di@example.test");
  QVERIFY(rig.session->me()->trialAvailable);
  QVERIFY(!rig.session->me()->subscription);

  // The count is taken first so that startTrial can be shown to notify exactly once, through its
  // refresh.
  int before = rig.statuses.size();
  waitTask(rig.session->startTrial("DE", "en"));
  QCOMPARE(rig.statuses.size(), before + 1);
  QVERIFY(!rig.session->me()->trialAvailable);
  QVERIFY(rig.session->me()->subscription->active);
  QCOMPARE(rig.session->me()->subscription->kind, AccessKind::trial);
  QCOMPARE(caught<ApiException>(failureOf(rig.session->startTrial("DE", "en")))->code,
           "TRIAL_ALREADY_USED");

  RedeemedCode redeemed = waitTask(rig.session->redeemCode("GIFT7"));
  QCOMPARE(redeemed.days, 7);
  // The account is fresh when the code's result arrives.
  QCOMPARE(rig.session->me()->subscription->kind, AccessKind::paid);
  // The record and the redeemed result must name the same expiry, which proves that the refresh
  // ran before redeemCode returned.
  QCOMPARE(rig.session->me()->subscription->expiresAt, redeemed.expiresAt);
  QCOMPARE(caught<ApiException>(failureOf(rig.session->redeemCode("GIFT7")))->code,
           "ACCESS_CODE_ALREADY_USED");
  QCOMPARE(caught<ApiException>(failureOf(rig.session->redeemCode("NOPE")))->code,
           "ACCESS_CODE_INVALID");
  // Refused trials and codes are ordinary API errors and do not end the session.
  QCOMPARE(rig.session->status(), SessionStatus::signedIn);
}

// The rejected request comes from the VPN controller, not the session. The session learns of it
// through the callback on the API client they share.
void SessionControllerTest::unauthorizedMidSessionClearsAndForgets() {
  SandboxProcess sandbox;
  Rig rig(sandbox);
  waitTask(rig.session->init());
  signInByCode(sandbox, *rig.session, "ed@example.test");
  QVERIFY(rig.session->me());
  // Lets the engine's start-up finish first, so that it does not overlap with the rejected request
  // and the forget.
  QTRY_VERIFY(rig.vpn->ready().isDone());

  // The provider drops the session; the next request of any controller meets the 401.
  sandbox.command("revoke-sessions ed@example.test");
  QVERIFY(!sandbox.waitForLog(QRegularExpression("revoked 1 session")).isEmpty());
  auto rejected = caught<ApiException>(failureOf(rig.vpn->loadServers()));
  QVERIFY(rejected);
  QCOMPARE(rejected->statusCode, 401);
  QTRY_COMPARE(rig.session->status(), SessionStatus::signedOut);
  QVERIFY(!rig.session->me());
  QVERIFY(!rig.api->token);
  QVERIFY(!rig.store.values.contains("session_token"));
  // Polled like the status, since nobody awaits the clearing that a 401 starts.
  QTRY_COMPARE(rig.forgets(), 1);
  QCOMPARE(rig.statuses.last(), "signedOut");
}

void SessionControllerTest::signOutWhileOffline() {
  Rig rig({QUrl(offlineBase())});
  rig.store.values["session_token"] = "tok";
  waitTask(rig.session->init());
  waitTask(rig.session->signOut());
  QCOMPARE(rig.session->status(), SessionStatus::signedOut);
  QVERIFY(!rig.store.values.contains("session_token"));
  QVERIFY(!rig.api->token);
  // Compared at once, without polling: signOut awaits _clear, which in turn awaits the forget.
  QCOMPARE(rig.forgets(), 1);
}

void SessionControllerTest::countriesAreFetchedOnce() {
  int calls = 0;
  HttpDouble http([&calls](const HttpDouble::Request&) {
    // The first request fails and later ones succeed, so the test can tell a retry after a failure
    // from an answer out of the cache.
    if (++calls == 1) return HttpDouble::Reply{500, "{}"};
    return HttpDouble::Reply{
        200,
        R"([{"code":"DE","flag":"x","names":{"en":"Germany"},"trialDays":3,"featured":true}])"};
  });
  Rig rig({QUrl(QString::fromLatin1(http.baseUrl()))});
  QCOMPARE(caught<ApiException>(failureOf(rig.session->countries()))->code, "HTTP_500");
  QVERIFY(!rig.session->countryCache());
  QCOMPARE(waitTask(rig.session->countries()).size(), 1);
  QCOMPARE(waitTask(rig.session->countries())[0].code, "DE");
  // Three calls to countries made two requests: the failure and the one success. This is checked
  // before the sign-out, which sends a request of its own to the same double.
  QCOMPARE(calls, 2);
  // The cache outlives a sign-out.
  waitTask(rig.session->signOut());
  QVERIFY(rig.session->countryCache());
}

QTEST_GUILESS_MAIN(SessionControllerTest)
