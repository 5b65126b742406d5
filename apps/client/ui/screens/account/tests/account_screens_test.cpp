// The sign-in and account screens in the app's own window over the sandbox provider, driven by
// keys and clicks on items found by name.
#include "account_screens_test.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QTest>

#include "account_rig.h"
#include "qml_faults.h"
#include "test_support.h"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

QString text(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

QString codeFor(SandboxProcess& sandbox, const QString& email) {
  return sandbox.waitForLog(
      QRegularExpression("code for " + QRegularExpression::escape(email) + ": (\\d{6})"));
}

// Types an address on the e-mail step and asks for the code; waits for the code step.
void askForCode(AccountRig& rig, const QString& email) {
  QTRY_COMPARE(rig.screenKey(), "sign-in");
  QTRY_VERIFY(rig.find("emailFieldInput"));
  rig.click(rig.find("emailFieldInput"));
  rig.type(email);
  rig.key(Qt::Key_Return);
  QTRY_COMPARE(rig.currentScreen()->property("step").toString(), "code");
  QTRY_VERIFY(rig.find("codeFieldInput") && rig.find("codeFieldInput")->hasActiveFocus());
}

// A signed-in account with a trial; the app's store holds its token. Other devices of the same
// account are signed in and have fetched the servers, so they count against the limit.
QHash<QString, QString> accountWithDevices(AccountRig& setup, const QString& email, int others) {
  auto first = setup.client("dev-1");
  waitTask(first->requestCode(email, "en"));
  Session s = waitTask(first->verifyCode(email, codeFor(setup.sandbox, email), "en"));
  first->token = s.sessionToken;
  waitTask(first->startTrial("NL", "en"));
  waitTask(first->servers());
  for (int i = 2; i <= others; ++i) {
    auto other = setup.client(QStringLiteral("dev-%1").arg(i));
    setup.signInByTelegram(*other, email);
    waitTask(other->servers());
  }
  auto app = setup.client("dev-app");
  setup.signInByTelegram(*app, email);
  return {{"intro_seen", "1"}, {"device_id", "dev-app"}, {"session_token", app->token.value_or(QString())}};
}

void openAccount(AccountRig& rig) {
  QTRY_COMPARE(rig.screenKey(), "home");
  rig.run("app.navigator.push(Qt.resolvedUrl('qrc:/Kestrune/Screens/AccountScreen.qml'))");
  QTRY_VERIFY(rig.find("accountScreen"));
  // The page has filled in: the account record came and, with a subscription, the device list
  // and the invitation (what arrives later moves the rows below it).
  QTRY_VERIFY(rig.run("const s = app.navigator.currentItem; return !!s.me && (!s.subscription || "
                      "(!!s.devices && s.devices.state !== 'loading' && !!s.referral))")
                  .toBool());
}

QQuickItem* focused(AccountRig& rig) { return rig.window()->activeFocusItem(); }

}  // namespace

// A binding loop or a script error in the screens fails the test that shows it.
void AccountScreensTest::init() { failOnQmlFaults(); }

void AccountScreensTest::emailSignInAfterAWrongCode() {
  AccountRig rig({});
  const QString email = "ann@example.test";
  askForCode(rig, email);
  QCOMPARE(text(rig.find("codeSentText")),
           "We sent a code to ann@example.test. It works for 10 minutes.");
  QString code = codeFor(rig.sandbox, email);
  QString wrong = code;
  wrong[5] = QChar('0' + (code[5].digitValue() + 1) % 10);

  QQuickItem* field = rig.find("codeField");
  rig.type(wrong);  // the sixth digit verifies at once
  QTRY_COMPARE(text(rig.find("signInError")), "The code is wrong or has expired.");
  QVERIFY(field->property("hasError").toBool());
  QTRY_VERIFY2(field->property("shaking").toBool(), "a wrong code shakes the boxes");
  QTRY_VERIFY(!field->property("shaking").toBool());
  QCOMPARE(rig.screenKey(), "sign-in");

  // Backspace takes the digits back one box at a time; typing removes the error.
  rig.key(Qt::Key_Backspace);
  QCOMPARE(field->property("text").toString(), wrong.left(5));
  QVERIFY(!rig.find("signInError"));
  QVERIFY(!field->property("hasError").toBool());
  for (int i = 0; i < 5; ++i) rig.key(Qt::Key_Backspace);
  QCOMPARE(field->property("text").toString(), QString());
  rig.type(code.left(3));
  QVERIFY(!rig.find("signInButton")->property("interactive").toBool());  // three digits: no sign-in
  rig.type(code.mid(3));
  QTRY_COMPARE(rig.screenKey(), "home");
  QCOMPARE(rig.store->values.value("session_token").isEmpty(), false);
}

void AccountScreensTest::resendWaitsForTheCountdown() {
  AccountRig rig({});
  askForCode(rig, "bo@example.test");
  QQuickItem* resend = rig.find("resendButton");
  QTRY_COMPARE(text(resend), "New code in 59 s");
  QVERIFY(!resend->property("interactive").toBool());
  QTRY_COMPARE(text(resend), "New code in 58 s");

  // Back to the address and forth again: the countdown goes on.
  rig.click(rig.find("changeEmailButton"));
  QTRY_COMPARE(rig.currentScreen()->property("step").toString(), "email");
  QTRY_COMPARE(rig.find("emailFieldInput")->property("text").toString(), "bo@example.test");
  QVERIFY(rig.find("sendCodeButton")->property("interactive").toBool());

  // A minute later the button asks for a new code, which the sandbox still holds back.
  SignInFlow& flow = rig.app.services->signIn();
  QDateTime later = QDateTime::currentDateTime().addSecs(61);
  flow.now = [later] { return later; };
  rig.click(rig.find("sendCodeButton"));
  QTRY_COMPARE(rig.currentScreen()->property("step").toString(), "email");
  QTRY_VERIFY2(text(rig.find("signInError")).startsWith("Wait "),
               qPrintable(text(rig.find("signInError"))));
  QVERIFY(text(rig.find("signInError")).endsWith(" seconds before asking for a new code."));
}

void AccountScreensTest::telegramGrantSignsIn() {
  AccountRig rig({});
  QTRY_COMPARE(rig.screenKey(), "sign-in");
  QTRY_VERIFY(rig.find("telegramButton"));
  rig.click(rig.find("telegramButton"));
  QTRY_VERIFY2(rig.currentScreen()->property("step").toString() == "telegram",
               qPrintable(text(rig.find("signInError"))));
  QCOMPARE(rig.opened.size(), 1);  // the bot opens at once
  QVERIFY(rig.find("telegramWaiting"));
  rig.click(rig.find("openTelegramButton"));
  QCOMPARE(rig.opened.size(), 2);
  rig.sandbox.command("grant-telegram tg@example.test");
  QTRY_COMPARE_WITH_TIMEOUT(rig.screenKey(), "home", 8000);  // the next poll signs in
}

void AccountScreensTest::removeADeviceAtTheLimit() {
  AccountRig rig({.sandboxArguments = {"--device-limit", "2"},
                  .prepare = [](AccountRig& r) { return accountWithDevices(r, "cy@example.test", 2); }});
  openAccount(rig);
  QTRY_VERIFY(rig.find("devicesList"));
  QQuickItem* section = rig.find("devicesSection");
  QCOMPARE(section->property("title").toString(), "Devices · In use: 2 of 2");
  QVERIFY2(rig.find("deviceLimitNote"), "at the limit the section says so");
  QVERIFY(rig.find("device-dev-1") && rig.find("device-dev-2"));

  // Asked first; Cancel keeps the device.
  rig.click(rig.find("removeDevice-dev-2"));
  QTRY_VERIFY(rig.find("cancelRemoveDevice") && rig.find("cancelRemoveDevice")->hasActiveFocus());
  rig.key(Qt::Key_Escape);
  QTRY_VERIFY(!rig.find("cancelRemoveDevice"));
  QVERIFY(rig.find("device-dev-2"));

  rig.click(rig.find("removeDevice-dev-2"));
  QTRY_VERIFY(rig.find("confirmRemoveDevice"));
  rig.click(rig.find("confirmRemoveDevice"));
  QTRY_VERIFY(!rig.find("device-dev-2"));
  QCOMPARE(section->property("title").toString(), "Devices · In use: 1 of 2");
  QVERIFY(!rig.find("deviceLimitNote"));
  QVERIFY(rig.find("device-dev-1"));
  QVERIFY(rig.find("accessCard"));
  QVERIFY(text(rig.find("accessUntil")).startsWith("Until "));
}

void AccountScreensTest::themeAndLanguageChangeTheTexts() {
  AccountRig rig({.prepare = [](AccountRig& r) { return accountWithDevices(r, "di@example.test", 1); }});
  openAccount(rig);
  rig.click(rig.find("appearance-light"));
  QTRY_COMPARE(rig.app.services->appearance().modeName(), "light");
  QCOMPARE(rig.store->values.value("appearance"), "light");
  QTRY_VERIFY(!rig.run("return Theme.dark").toBool());
  rig.click(rig.find("appearance-dark"));
  QTRY_VERIFY(rig.run("return Theme.dark").toBool());

  QQuickItem* signOut = rig.find("signOutButton");
  QCOMPARE(signOut->property("text").toString(), "Sign out");
  QCOMPARE(rig.find("languageTile")->property("value").toString(), "Device language");
  rig.click(rig.find("languageTile"));
  QTRY_VERIFY(rig.find("language-device") && rig.find("language-device")->hasActiveFocus());
  rig.click(rig.find("language-ru"));
  QTRY_COMPARE(rig.store->values.value("language"), "ru");
  QTRY_COMPARE(rig.find("signOutButton")->property("text").toString(), "Выйти");
  QCOMPARE(rig.find("languageTile")->property("value").toString(), "Русский");

  // Back to the device's language: the stored choice goes.
  rig.click(rig.find("languageTile"));
  QTRY_VERIFY(rig.find("language-device"));
  rig.click(rig.find("language-device"));
  QTRY_VERIFY(!rig.store->values.contains("language"));
  QTRY_COMPARE(rig.find("signOutButton")->property("text").toString(), "Sign out");
}

void AccountScreensTest::signOutLandsOnSignIn() {
  AccountRig rig({.prepare = [](AccountRig& r) { return accountWithDevices(r, "ed@example.test", 1); }});
  openAccount(rig);
  QTRY_VERIFY(rig.find("signOutButton"));
  rig.click(rig.find("signOutButton"));
  QTRY_COMPARE(rig.screenKey(), "sign-in");
  QTRY_COMPARE(rig.window()->property("navigator").value<QObject*>()->property("depth").toInt(), 1);
  QTRY_VERIFY(rig.find("signInScreen"));
  QVERIFY(!rig.store->values.contains("session_token"));
}

void AccountScreensTest::languageSheetByKeyboard() {
  AccountRig rig({.prepare = [](AccountRig& r) { return accountWithDevices(r, "fy@example.test", 1); }});
  openAccount(rig);
  rig.click(rig.find("languageTile"));
  QTRY_VERIFY(rig.find("language-device") && rig.find("language-device")->hasActiveFocus());

  // Up at the top stays; Down walks the rows in their order; Enter chooses.
  rig.key(Qt::Key_Up);
  QCOMPARE(focused(rig), rig.find("language-device"));
  rig.key(Qt::Key_Down);
  QCOMPARE(focused(rig), rig.find("language-en"));
  rig.key(Qt::Key_Down);
  rig.key(Qt::Key_Down);
  QCOMPARE(focused(rig), rig.find("language-hy"));
  rig.key(Qt::Key_Up);
  QCOMPARE(focused(rig), rig.find("language-ru"));
  rig.key(Qt::Key_Return);
  QTRY_COMPARE(rig.store->values.value("language"), "ru");
  QTRY_VERIFY(!rig.find("languageSheet") || !rig.find("language-ru"));
  QTRY_COMPARE(rig.find("languageTile")->property("value").toString(), "Русский");

  // Opened again the current choice has the focus; Escape closes it and changes nothing.
  rig.click(rig.find("languageTile"));
  QTRY_VERIFY(rig.find("language-ru") && rig.find("language-ru")->hasActiveFocus());
  rig.key(Qt::Key_Down);
  QCOMPARE(focused(rig), rig.find("language-hy"));
  rig.key(Qt::Key_Escape);
  QTRY_VERIFY(!rig.find("language-hy"));
  QVERIFY(rig.find("accountScreen"));  // only the sheet went
  QCOMPARE(rig.store->values.value("language"), "ru");
  QCOMPARE(rig.app.services->locale().languageCode(), "ru");
}

void AccountScreensTest::redeemCodes() {
  AccountRig rig({.sandboxArguments = {"--code", "SPRING30:30:5", "--code", "SOLO:3:1"},
                  .prepare = [](AccountRig& r) {
                    // Another account takes the only use of SOLO first.
                    auto other = r.client("dev-other");
                    r.signInByTelegram(*other, "gu@example.test");
                    waitTask(other->redeemCode("SOLO"));
                    return accountWithDevices(r, "ga@example.test", 1);
                  }});
  openAccount(rig);
  QString before = text(rig.find("accessUntil"));
  QVERIFY(before.startsWith("Until "));

  auto open = [&] {
    rig.click(rig.find("haveCodeButton"));
    QTRY_VERIFY(rig.find("redeemCodeFieldInput") && rig.find("redeemCodeFieldInput")->hasActiveFocus());
  };
  open();
  QQuickItem* apply = rig.find("codeApplyButton");
  QVERIFY2(!apply->property("interactive").toBool(), "nothing to apply yet");
  rig.type("   ");
  QVERIFY2(!apply->property("interactive").toBool(), "spaces are no code");
  rig.key(Qt::Key_Return);
  QVERIFY(!rig.find("codeDialogError"));
  for (int i = 0; i < 3; ++i) rig.key(Qt::Key_Backspace);

  struct Case {
    const char* typed;
    const char* error;
  };
  for (const Case& c : {Case{"nosuch", "There is no such code, or its time is over."},
                        Case{"solo", "This code has been used as many times as it allows."}}) {
    rig.type(c.typed);
    QCOMPARE(rig.find("redeemCodeFieldInput")->property("text").toString(),
             QString::fromLatin1(c.typed).toUpper());  // typed letters become capitals
    rig.key(Qt::Key_Return);
    QTRY_COMPARE(text(rig.find("codeDialogError")), QString::fromUtf8(c.error));
    QTRY_VERIFY2(rig.find("redeemCodeFieldInput")->hasActiveFocus(), "the field stays ready");
    rig.key(Qt::Key_A, Qt::ControlModifier);
    rig.key(Qt::Key_Backspace);
    QVERIFY2(!rig.find("codeDialogError"), "editing clears the error");
  }

  // A good code closes the dialog, says how long the access now lasts, and the card follows.
  rig.type("spring30");
  rig.click(rig.find("codeApplyButton"));
  QTRY_VERIFY(!rig.find("redeemCodeFieldInput"));
  QTRY_VERIFY(rig.find("snackBar"));
  QString added = rig.find("snackBar")->property("message").toString();
  QVERIFY2(added.startsWith("Days added: 30. Active until "), qPrintable(added));
  QTRY_VERIFY(text(rig.find("accessUntil")) != before);
  QVERIFY(added.endsWith(text(rig.find("accessUntil")).mid(QString("Until ").size()) + "."));

  // The same code again: the dialog says so and stays; Cancel closes it.
  open();
  rig.type("SPRING30");
  rig.key(Qt::Key_Return);
  QTRY_COMPARE(text(rig.find("codeDialogError")), "You have used this code already.");
  rig.click(rig.find("codeCancelButton"));
  QTRY_VERIFY(!rig.find("redeemCodeFieldInput"));
}

void AccountScreensTest::copyTheInvitation() {
  AccountRig rig({.prepare = [](AccountRig& r) { return accountWithDevices(r, "ha@example.test", 1); }});
  openAccount(rig);
  QTRY_VERIFY(rig.find("inviteLink"));
  const QString link = text(rig.find("inviteLink"));
  QVERIFY2(link.startsWith(rig.sandbox.baseUrl().toString(QUrl::StripTrailingSlash) + "/invite/"),
           qPrintable(link));
  QGuiApplication::clipboard()->setText("something else");
  rig.click(rig.find("copyInviteLinkButton"));
  QTRY_COMPARE(QGuiApplication::clipboard()->text(), link);
  QTRY_VERIFY(rig.find("snackBar"));
  QCOMPARE(rig.find("snackBar")->property("message").toString(), "Link copied");
}

void AccountScreensTest::plansOpenInTheBrowser() {
  AccountRig rig({.prepare = [](AccountRig& r) { return accountWithDevices(r, "ja@example.test", 1); }});
  openAccount(rig);
  rig.click(rig.find("choosePlanButton"));
  QTRY_COMPARE(rig.opened.size(), 1);
  // The site signs the browser in with a one-time token for the page in the app's language.
  const QUrl page = rig.opened.first();
  QCOMPARE(page.host(), "site.test");
  QCOMPARE(page.path(), "/en/login/app");
  QVERIFY(!QUrlQuery(page).queryItemValue("t").isEmpty());
}

QTEST_MAIN(AccountScreensTest)
