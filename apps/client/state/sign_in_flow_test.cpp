// The sign-in screen's logic against the sandbox provider, with the English texts.
#include "state/sign_in_flow.h"

#include <QSignalSpy>
#include <QTest>

#include "l10n/app_localizations.h"
#include "sandbox_process.h"
#include "services.h"
#include "state/sign_in_flow_test.h"
#include "test_support.h"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// The rig keeps this object's address, so the looked-up texts must stay alive for the whole test.
const AppLocalizations& english() { return *lookupAppLocalizations(u"en"); }

// A sign-in flow over a real API client that talks to the sandbox, with an in-memory store and a
// list in place of the browser. Each layer refers to the one declared before it, and reverse
// destruction takes the flow down before its session and client. The callbacks capture `this`, so
// a rig must stay where it was built.
struct Rig {
  MemoryKeyValueStore store;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<SessionController> session;
  std::unique_ptr<SignInFlow> flow;
  QList<QUrl> opened;
  // Stands still until a test moves it, which lets countdown values be compared exactly.
  QDateTime clock = QDateTime::currentDateTime();
  // Both text callbacks read this pointer when they are called, so swapping it changes the
  // language of an error already showing.
  const AppLocalizations* texts = &english();  // the language in effect

  explicit Rig(const SandboxProcess& sandbox) {
    DeviceIdentity id;
    id.deviceId = "dev-f";
    id.platform = "linux";
    api = std::make_unique<ApiClient>(QList<QUrl>{sandbox.baseUrl()}, id, sandbox.caCertificates(),
                                      std::chrono::seconds(5));
    session = std::make_unique<SessionController>(*api, store);
    flow = std::make_unique<SignInFlow>(
        *session, [this]() -> const AppLocalizations& { return *texts; },
        [this](std::exception_ptr e) { return apiErrorMessage(*texts, e); },
        [] { return QString("en"); },
        [this](const QUrl& url) {
          opened.append(url);
          return true;
        });
    flow->now = [this] { return clock; };
    waitTask(session->init());
  }
  // Runs the event loop until the current request ends. On a timeout the macro returns from
  // settle() only, and the calling test goes on.
  void settle() { QTRY_VERIFY(!flow->busy()); }
};

// Takes the code from the sandbox's log, where it stands in for the e-mail. The address is escaped
// because its dots would otherwise match any character.
QString codeFor(SandboxProcess& sandbox, const QString& email) {
  return sandbox.waitForLog(
      QRegularExpression("code for " + QRegularExpression::escape(email) + ": (\\d{6})"));
}

}  // namespace

// Every row after the first breaks one rule, so a failing row names the rule.
void SignInFlowTest::addresses_data() {
  QTest::addColumn<QString>("address");
  QTest::addColumn<bool>("valid");
  QTest::newRow("plain") << "ann@example.test" << true;
  QTest::newRow("no dot after the at-sign") << "ann@example" << false;
  QTest::newRow("two at-signs") << "ann@@example.test" << false;
  QTest::newRow("a space inside") << "an n@example.test" << false;
  QTest::newRow("nothing before the at-sign") << "@example.test" << false;
}

void SignInFlowTest::addresses() {
  QFETCH(QString, address);
  QTEST(SignInFlow::isEmailAddress(address), "valid");
}

// One sign-in from a bad address to a signed-in session. The steps depend on each other: the
// refused resend needs the earlier code to be recent, and the final verify uses that same code.
void SignInFlowTest::codeStepsCountdownAndErrors() {
  SandboxProcess sandbox;
  Rig rig(sandbox);
  SignInFlow& flow = *rig.flow;
  // The error is there as soon as the call returns, before the event loop has run, so no answer
  // from the provider was needed.
  flow.sendCode("not an address");
  QCOMPARE(flow.error(), english().emailInvalid());
  QCOMPARE(flow.stepName(), "email");
  QVERIFY(!flow.busy());

  // Created after the rejected address, so it counts only what the accepted one causes.
  QSignalSpy sent(&flow, &SignInFlow::codeSent);
  flow.sendCode("  ann@example.test ");  // sent trimmed
  QVERIFY(flow.busy());
  QVERIFY(flow.error().isEmpty());
  flow.sendCode("ann@example.test");  // a second press while busy does nothing
  rig.settle();
  QString code = codeFor(sandbox, "ann@example.test");
  QCOMPARE(sent.size(), 1);
  QCOMPARE(flow.stepName(), "code");
  QCOMPARE(flow.email(), "ann@example.test");
  QCOMPARE(flow.resendSeconds(), 60);
  // 59.5 seconds remain, and the countdown rounds down to 59.
  rig.clock = rig.clock.addMSecs(500);
  QCOMPARE(flow.resendSeconds(), 59);
  rig.clock = rig.clock.addMSecs(58'600);  // 0.9 s left
  QCOMPARE(flow.resendSeconds(), 0);
  // Puts 59.5 seconds back on the countdown, which the next steps need to be still running.
  rig.clock = rig.clock.addMSecs(-58'600);

  // Back to the e-mail step and on again: the countdown stays; the provider refuses too.
  flow.changeEmail();
  QCOMPARE(flow.stepName(), "email");
  QVERIFY(flow.resendSeconds() > 0);
  // The flow does not hold this request back, so the error is the provider's. Its number of
  // seconds varies, hence the check of only the start and the end.
  flow.sendCode("ann@example.test");
  rig.settle();
  QVERIFY2(flow.error().startsWith("Wait ") &&
               flow.error().endsWith(" seconds before asking for a new code."),
           qPrintable(flow.error()));
  QCOMPARE(flow.stepName(), "email");

  flow.verify("12345");  // too short: nothing
  QVERIFY(!flow.busy());
  QCOMPARE(sandbox.log().filter("auth/email/verify").size(), 0);
  // Picks a code that is sure to be wrong, even when the real one is all zeros. The step is
  // "email" again here, and verify() works all the same.
  flow.verify(code == "000000" ? "111111" : "000000");
  rig.settle();
  QCOMPARE(flow.error(), english().errorInvalidCode());
  // Eight characters with the spaces, so the code has to be trimmed before its length is checked.
  flow.verify(" " + code + " ");
  rig.settle();
  QCOMPARE(rig.session->status(), SessionStatus::signedIn);
  QCOMPARE(rig.session->me()->email, QString("ann@example.test"));
  QVERIFY(flow.error().isEmpty());
}

void SignInFlowTest::telegramPollSignsIn() {
  SandboxProcess sandbox;
  Rig rig(sandbox);
  SignInFlow& flow = *rig.flow;
  // Set before startTelegram(), which starts the polling.
  flow.pollInterval = std::chrono::milliseconds(50);
  flow.startTelegram();
  rig.settle();
  QCOMPARE(flow.stepName(), "telegram");
  QVERIFY(flow.telegramPending());
  QCOMPARE(rig.opened.size(), 1);
  QCOMPARE(rig.opened[0].path(), "/telegram/confirm");
  flow.openTelegram();
  QCOMPARE(rig.opened.size(), 2);
  // Pending answers change nothing.
  QVERIFY(
      !sandbox.waitForLog(QRegularExpression("POST /v1/app/auth/telegram/check 200")).isEmpty());
  QCOMPARE(rig.session->status(), SessionStatus::signedOut);

  // Confirms the pending login on the sandbox's side; the running poll then finds it without
  // another call from the test.
  sandbox.command("grant-telegram cy@example.test");
  QTRY_COMPARE(rig.session->status(), SessionStatus::signedIn);
  QVERIFY(rig.session->me()->telegram);
  // The session can turn signed in while the check is still finishing, so the cleanup is examined
  // only after it ends.
  QTRY_VERIFY(!flow.checking());
  QVERIFY(!flow.telegramPending());
  QCOMPARE(flow.stepName(), "email");

  // Back on the e-mail step after "Use email instead".
  flow.startTelegram();
  rig.settle();
  flow.stopTelegram();
  QCOMPARE(flow.stepName(), "email");
  QVERIFY(flow.error().isEmpty());
  QVERIFY(!flow.telegramPending());
}

void SignInFlowTest::telegramExpiry() {
  SandboxProcess sandbox({"--telegram-ttl", "1"});
  Rig rig(sandbox);
  SignInFlow& flow = *rig.flow;
  // Keeps the timer from firing during the test, so the request count below changes only through
  // the explicit call.
  flow.pollInterval = std::chrono::hours(1);  // checks only when asked

  // Past the login's end it stops at the next check, whatever the provider says.
  flow.startTelegram();
  rig.settle();
  rig.clock = rig.clock.addSecs(3600);
  // An equal count afterwards shows that the flow ended the login by its own clock, without a
  // request.
  int checks = sandbox.log().filter("auth/telegram/check").size();
  flow.checkTelegram();
  QCOMPARE(flow.stepName(), "email");
  QCOMPARE(flow.error(), english().telegramExpired());
  QCOMPARE(sandbox.log().filter("auth/telegram/check").size(), checks);

  // The provider's LOGIN_EXPIRED stops it too.
  rig.clock = QDateTime::currentDateTime().addSecs(-3600);
  flow.pollInterval = std::chrono::milliseconds(100);
  flow.startTelegram();
  rig.settle();
  QVERIFY(flow.error().isEmpty());
  QTRY_VERIFY_WITH_TIMEOUT(flow.stepName() == "email", 10000);
  QCOMPARE(flow.error(), english().telegramExpired());
  QCOMPARE(rig.session->status(), SessionStatus::signedOut);
}

// Covers both sources of an error line, the flow's own address check and a provider's answer: each
// must change language without the action being repeated.
void SignInFlowTest::errorFollowsTheLanguage() {
  SandboxProcess sandbox;
  Rig rig(sandbox);
  SignInFlow& flow = *rig.flow;
  const AppLocalizations& russian = *lookupAppLocalizations(u"ru");
  flow.sendCode("not an address");
  rig.texts = &russian;
  QCOMPARE(flow.error(), russian.emailInvalid());

  rig.texts = &english();
  flow.sendCode("lang@example.test");
  rig.settle();
  codeFor(sandbox, "lang@example.test");
  flow.verify("000000");
  rig.settle();
  QCOMPARE(flow.error(), english().errorInvalidCode());
  rig.texts = &russian;
  QCOMPARE(flow.error(), russian.errorInvalidCode());
}

QTEST_GUILESS_MAIN(SignInFlowTest)
