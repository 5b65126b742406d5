// The shell over the real container: which top-level screen each stored state shows, how the
// switch happens, and the intro, update and support screens driven by keyboard and pointer.
#include "shell_test.h"

#include <QQmlComponent>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include "app_localizations.h"
#include "l10n.h"
#include "qml_faults.h"
#include "shell_rig.h"
#include "test_support.h"

using namespace kestrune;
using namespace kestrune::testing;

using Stored = QHash<QString, QString>;

namespace {

// Builds the body of an update answer. With "0.2.0" and "0.1.0" it gives
// {"version":"0.2.0","minVersion":"0.1.0","downloadPath":"/download/kestrune-0.2.0"}; withPath
// false leaves the last field out.
QByteArray updateBody(const char* version, const char* minVersion, bool withPath = true) {
  QByteArray body =
      QByteArray(R"({"version":")") + version + R"(","minVersion":")" + minVersion + '"';
  if (withPath) body += QByteArray(R"(,"downloadPath":"/download/kestrune-)") + version + '"';
  return body + "}";
}

// The pair relies on the version under test being at least 0.1.0 and below 0.2.0: it then falls
// short of the first minimum and meets the second. Raising the app's version means raising these
// too.
const QByteArray kRequired = updateBody("0.3.0", "0.2.0");
const QByteArray kOptional = updateBody("0.2.0", "0.1.0");

// The token alone is what signs in; intro_seen is set as well, so a later sign-out leads to the
// sign-in screen and not to the intro.
QHash<QString, QString> signedIn() { return {{"session_token", "t0k"}, {"intro_seen", "1"}}; }

// A missing item reads as empty text, so the comparison fails with a message instead of crashing.
QString text(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

// Presses the centre of the item, mapped to the scene, whose coordinates are those of the window.
// QVERIFY leaves only this helper: the test is marked as failed, but its remaining lines still
// run.
void click(QQuickWindow* window, QQuickItem* item) {
  QVERIFY(item);
  QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

// Runs a line of JavaScript with the window as `app`. The runner lives as long as the rig, so
// whatever it creates keeps a live context.
QVariant run(ShellRig& rig, const QString& code) {
  QQmlComponent component(&rig.engine);
  // The code becomes the body of a function, so it needs an explicit return to give a value, as in
  // "return Theme.darkness". The component is built in the rig's engine and so sees the same Theme
  // and Motion as the app.
  component.setData(("import QtQuick\nimport Kestrune.Design\nimport Kestrune.Screens\n"
                     "QtObject { property var app; function run() { " +
                     code + " } }")
                        .toUtf8(),
                    QUrl("qrc:/test/Run.qml"));
  QObject* runner = component.create();
  if (!runner) qWarning("%s", qPrintable(component.errorString()));
  runner->setParent(rig.window());
  runner->setProperty("app", QVariant::fromValue<QObject*>(rig.window()));
  QVariant result;
  // The call is synchronous: changes made by the code are in place when run returns.
  QMetaObject::invokeMethod(runner, "run", Q_RETURN_ARG(QVariant, result));
  return result;
}

// Polls for up to the default QTRY timeout. A timeout fails the test but returns only from this
// helper.
void waitSettled(ShellRig& rig) { QTRY_VERIFY(rig.settled()); }

}  // namespace

// A binding loop or a script error in the screens fails the test that shows it.
void ShellTest::init() { failOnQmlFaults(); }

// The rows fix the precedence: a required update comes before the intro, sign-in and home alike,
// while an optional one leaves the screen as it was.
void ShellTest::firstScreen_data() {
  QTest::addColumn<Stored>("stored");
  QTest::addColumn<QByteArray>("update");
  QTest::addColumn<QString>("key");
  Stored fresh, introSeen{{"intro_seen", "1"}};
  QTest::newRow("signed out, intro not seen") << fresh << QByteArray() << "intro";
  QTest::newRow("signed out, intro seen") << introSeen << QByteArray() << "sign-in";
  QTest::newRow("signed in") << signedIn() << QByteArray() << "home";
  QTest::newRow("signed in, optional update") << signedIn() << kOptional << "home";
  QTest::newRow("signed in, update required") << signedIn() << kRequired << "update";
  QTest::newRow("signed out, update required") << introSeen << kRequired << "update";
  QTest::newRow("new user, update required") << fresh << kRequired << "update";
}

void ShellTest::firstScreen() {
  QFETCH(Stored, stored);
  QFETCH(QByteArray, update);
  QFETCH(QString, key);
  ShellRig rig({.stored = stored, .update = update});
  QCOMPARE(rig.window()->title(), "Kestrune");
  // Polled, because the session may still be loading from the store when the rig is ready.
  QTRY_COMPARE(rig.screenKey(), key);
  waitSettled(rig);
  const QHash<QString, QString> names{{"intro", "introScreen"},
                                      {"sign-in", "signInScreen"},
                                      {"home", "homeScreen"},
                                      {"update", "updateRequiredScreen"}};
  // The key is what the shell decided; the object name proves that the matching screen was really
  // loaded. A key missing from the table would give an empty name and fail.
  QCOMPARE(rig.currentScreen()->objectName(), names.value(key));
}

// Holds back the stored token, which keeps the session in its loading state for as long as the
// checks take; without the gate the splash could be gone before the first look.
void ShellTest::splashWhileTheSessionLoads() {
  ShellRig rig({.stored = signedIn(), .holdSession = true});
  QCOMPARE(rig.screenKey(), "splash");
  QCOMPARE(rig.currentScreen()->objectName(), "splash");
  QCOMPARE(rig.app.services->session().statusName(), "loading");
  rig.store->release();
  QTRY_COMPARE(rig.screenKey(), "home");
}

// Switches the server's answer under a running app: required, none, and required again with a page
// on top.
void ShellTest::requiredUpdateComesAndGoesWhileSignedIn() {
  ShellRig rig({.stored = signedIn()});
  QTRY_COMPARE(rig.screenKey(), "home");
  rig.update = kRequired;
  // Returns once the check has finished, so the screen key can be compared directly, without
  // polling.
  rig.recheckUpdate();
  QCOMPARE(rig.screenKey(), "update");  // at once, on the controller's notification
  waitSettled(rig);
  // Nothing leads past it: Escape and the keys of the screen leave it in place.
  rig.key(Qt::Key_Escape);
  rig.key(Qt::Key_Tab);
  QCOMPARE(rig.screenKey(), "update");
  // An empty body makes the API double answer 404, which means there is no update.
  rig.update.clear();
  rig.recheckUpdate();
  QCOMPARE(rig.screenKey(), "home");

  // A page pushed over the home screen goes when the update becomes required.
  run(rig, "app.navigator.push(Qt.createComponent('qrc:/Kestrune/Screens/SupportScreen.qml'))");
  // Searched from the window, since rig.find sees only the shell's current screen and this page is
  // pushed over it.
  QTRY_VERIFY(rig.window()->findChild<QQuickItem*>("supportScreen"));
  rig.update = kRequired;
  rig.recheckUpdate();
  QCOMPARE(rig.screenKey(), "update");
  // Depth 1 means that only the shell's own page is left on the navigator.
  QCOMPARE(QQmlProperty::read(rig.window()->findChild<QObject*>("navigator"), "depth").toInt(), 1);
}

void ShellTest::switchesCrossFadeUnlessMotionIsReduced() {
  // Each pass needs a fresh rig, because marking the intro as seen changes the stored state for
  // good.
  for (bool reduced : {false, true}) {
    ShellRig rig({});
    // Set before the switch under test, which reads it when it starts.
    run(rig, QStringLiteral("Motion.reduceMotion = %1").arg(reduced ? "true" : "false"));
    QTRY_COMPARE(rig.screenKey(), "intro");
    waitSettled(rig);
    // Looked at on the notification itself, right after the shell has reacted to it, so a
    // slow machine cannot let the cross-fade end before the look.
    bool settledAtSwitch = false;
    qreal opacityAtSwitch = 0;
    // Qt runs slots in the order they were connected. The shell connected while the app started,
    // so this lambda sees the state after its reaction.
    QObject::connect(&rig.app.services->onboarding(), &OnboardingController::changed, [&] {
      settledAtSwitch = rig.settled();
      // The fade is applied to the item that holds the screen, so the opacity is read from the
      // parent.
      opacityAtSwitch = rig.currentScreen()->parentItem()->opacity();
    });
    waitTask(rig.app.services->onboarding().markSeen());
    QCOMPARE(rig.screenKey(), "sign-in");
    if (reduced) {
      QVERIFY2(settledAtSwitch, "with reduced motion the old screen is gone at once");
      QCOMPARE(opacityAtSwitch, 1.0);
    } else {
      // The new screen starts fully transparent, at 0.0, with the old one still beside it; waiting
      // then proves that the old one goes.
      QVERIFY2(!settledAtSwitch, "both screens are there while they cross-fade");
      QCOMPARE(opacityAtSwitch, 0.0);
      waitSettled(rig);
    }
    QCOMPARE(rig.currentScreen()->objectName(), "signInScreen");
  }
}

// Signing out clears the account while the home screen is still visible in the cross-fade. The
// card must not switch to another state in that time.
void ShellTest::homeKeepsItsCardWhileItFadesOutAfterSignOut() {
  ShellRig rig({.stored = signedIn()});
  QTRY_COMPARE(rig.screenKey(), "home");
  waitSettled(rig);
  QObject* card = rig.window()->findChild<QObject*>("mainCard");
  QVERIFY(card);
  QTRY_VERIFY(card->property("key").toString() != "offline");  // the account record came
  // The card's signal is known only at run time, hence the string-based SIGNAL; isValid makes the
  // test fail if that signal does not exist, instead of counting nothing.
  QSignalSpy cards(card, SIGNAL(keyChanged()));
  QVERIFY(cards.isValid());
  waitTask(rig.app.services->session().signOut());
  QCOMPARE(rig.screenKey(), "sign-in");
  // The spy has to watch the whole fade, so it is read only after the old screen has gone.
  waitSettled(rig);
  QVERIFY2(cards.isEmpty(), "the leaving home screen changed its card");
}

void ShellTest::themeAndLanguageFollowTheControllers() {
  // A stored light theme gives a known starting point, whatever the system prefers.
  ShellRig rig({.stored = {{"appearance", "light"}}});
  QTRY_COMPARE(rig.screenKey(), "intro");
  waitSettled(rig);
  QCOMPARE(run(rig, "return Theme.darkness").toReal(), 0.0);  // taken at once at start
  qreal darknessAtChange = -1;
  // Samples the blend on the notification itself: darkness runs from 0.0 to 1.0, and a look taken
  // later could find it already finished.
  QObject::connect(&rig.app.services->appearance(), &AppearanceController::changed,
                   [&] { darknessAtChange = run(rig, "return Theme.darkness").toReal(); });
  waitTask(rig.app.services->appearance().choose(ThemeMode::dark));
  // The flag changes at once, while the darkness value that the colours blend by follows over
  // time.
  QVERIFY(run(rig, "return Theme.dark").toBool());
  QVERIFY2(darknessAtChange < 1.0, "the palettes blend");
  QTRY_COMPARE(run(rig, "return Theme.darkness").toReal(), 1.0);

  QCOMPARE(text(rig.find("introHeadline0")), "Internet without borders");
  waitTask(rig.app.services->locale().choose(QString("ru")));
  QCOMPARE(text(rig.find("introHeadline0")), lookupAppLocalizations(u"ru")->appTagline());
  // The language must reach the default QLocale and the engine as well as the texts, so formatting
  // and QML agree with them.
  QCOMPARE(QLocale().language(), QLocale::Russian);
  QCOMPARE(rig.engine.uiLanguage(), "ru");
  // Without a choice the language falls back to the device's, which the rig reports as "en".
  waitTask(rig.app.services->locale().choose(std::nullopt));  // the device's language again
  QCOMPARE(text(rig.find("introHeadline0")), "Internet without borders");
}

// Walks through pages 0 to 2 using keys alone, so focus has to be on the Next button from the
// start and move to the expected control at each Tab.
void ShellTest::introPagesByKeyboard() {
  ShellRig rig({});
  QTRY_COMPARE(rig.screenKey(), "intro");
  waitSettled(rig);
  QQuickItem* intro = rig.currentScreen();
  QQuickItem* next = rig.find("introNext");
  QQuickItem* skip = rig.find("introSkip");
  QVERIFY(next && skip);
  QTRY_VERIFY(next->hasActiveFocus());
  QCOMPARE(next->property("accessibleName").toString(), "Next");
  QCOMPARE(text(rig.find("introHeadline0")), "Internet without borders");

  rig.key(Qt::Key_Space);  // Next
  QCOMPARE(intro->property("currentPage").toInt(), 1);
  // The page number changes at once but the label fades, so the label is polled.
  QTRY_COMPARE(intro->property("shownLabel").toString(), "Next");
  QVERIFY(skip->isEnabled());
  rig.key(Qt::Key_Right);  // arrows turn pages too
  QCOMPARE(intro->property("currentPage").toInt(), 2);
  QCOMPARE(intro->property("shownLabel").toString(), "Next");  // the label cross-fades
  QTRY_COMPARE(intro->property("shownLabel").toString(), "Get started");
  // On the last page the skip button is disabled immediately and only then fades out; the opacity
  // is polled for that reason.
  QVERIFY(!skip->isEnabled());
  QTRY_COMPARE(skip->opacity(), 0.0);
  rig.key(Qt::Key_Tab);  // the hidden skip button takes no focus
  // Next is the only stop left, so Tab comes back to it.
  QVERIFY(next->hasActiveFocus());
  rig.key(Qt::Key_Left);
  QCOMPARE(intro->property("currentPage").toInt(), 1);
  QTRY_COMPARE(intro->property("shownLabel").toString(), "Next");
  QVERIFY(skip->isEnabled());
  QTRY_COMPARE(skip->opacity(), 1.0);

  rig.key(Qt::Key_Tab);
  QVERIFY(skip->hasActiveFocus());
  QCOMPARE(skip->property("accessibleName").toString(), "Skip");
  rig.key(Qt::Key_Return);  // Skip on page 2
  QCOMPARE(rig.screenKey(), "sign-in");
  // The screen changes without waiting for the store, so the write is polled.
  QTRY_COMPARE(rig.store->memory.values.value("intro_seen"), "1");
}

// The same pages by pointer: one drag, then the button twice, with the intro counted as seen only
// at the end.
void ShellTest::introSwipeAndGetStarted() {
  ShellRig rig({});
  QTRY_COMPARE(rig.screenKey(), "intro");
  waitSettled(rig);
  QQuickItem* intro = rig.currentScreen();
  QQuickItem* pages = rig.find("introPages");
  QVERIFY(pages);
  // A swipe to the left turns to the next page.
  QPoint start = pages->mapToScene(QPointF(pages->width() * 0.8, pages->height() / 2)).toPoint();
  QTest::mousePress(rig.window(), Qt::LeftButton, {}, start);
  // Thirteen moves of 20 pixels, 10 ms apart, so that the view recognises a drag; a single jump
  // would not look like one.
  for (int dx = 20; dx <= 260; dx += 20) {
    QTest::mouseMove(rig.window(), start - QPoint(dx, 0), 10);
  }
  QTest::mouseRelease(rig.window(), Qt::LeftButton, {}, start - QPoint(260, 0), 10);
  QTRY_COMPARE(intro->property("currentPage").toInt(), 1);
  // The page number can change before the view has come to rest, so its position is compared only
  // after it stops. Page 1 then starts at exactly one page width.
  QTRY_VERIFY(!pages->property("moving").toBool());
  QCOMPARE(pages->property("contentX").toReal(), pages->width());

  click(rig.window(), rig.find("introNext"));
  QCOMPARE(intro->property("currentPage").toInt(), 2);
  QTRY_COMPARE(pages->property("contentX").toReal(), 2 * pages->width());
  // Reaching the last page is not enough; pressing its button is what marks the intro as seen.
  QVERIFY(!rig.app.services->onboarding().seen());
  click(rig.window(), rig.find("introNext"));  // Get started
  QCOMPARE(rig.screenKey(), "sign-in");
  QVERIFY(rig.app.services->onboarding().seen());
}

// An empty path column tells the test to expect the configured site instead of a download address.
void ShellTest::updateScreenDownloads_data() {
  QTest::addColumn<QByteArray>("update");
  QTest::addColumn<QString>("path");
  QTest::newRow("with a download path") << kRequired << "/download/kestrune-0.3.0";
  QTest::newRow("without one: the site") << updateBody("0.3.0", "0.2.0", false) << "";
}

void ShellTest::updateScreenDownloads() {
  QFETCH(QByteArray, update);
  QFETCH(QString, path);
  ShellRig rig({.stored = signedIn(), .update = update});
  QTRY_COMPARE(rig.screenKey(), "update");
  waitSettled(rig);
  QQuickItem* download = rig.find("updateDownload");
  QVERIFY(download);
  QCOMPARE(download->property("accessibleName").toString(), "Download");
  QTRY_VERIFY(download->hasActiveFocus());
  rig.key(Qt::Key_Enter);
  QCOMPARE(rig.opened.size(), 1);
  // An absolute path is resolved against the API's base address: scheme, host and port stay, and
  // only the path becomes /download/kestrune-0.3.0.
  QUrl expected = path.isEmpty()
                      ? QUrl("https://site.test")
                      : QUrl(QString::fromLatin1(rig.api.baseUrl())).resolved(QUrl(path));
  QCOMPARE(rig.opened.first(), expected);
  click(rig.window(), download);
  // The button stays usable after the first download and opens the address once per press.
  QCOMPARE(rig.opened.size(), 2);
}

void ShellTest::updateCardLaterAndDownload() {
  ShellRig rig({.stored = signedIn(), .update = kOptional});
  QTRY_COMPARE(rig.screenKey(), "home");
  QVERIFY(rig.app.services->updates().offered());
  // The card is created on its own in the rig's engine, so the test does not depend on where the
  // home screen places it.
  QQmlComponent component(&rig.engine);
  component.setData("import QtQuick\nimport Kestrune.Screens\nUpdateCard { width: 400 }",
                    QUrl("qrc:/test/Card.qml"));
  std::unique_ptr<QQuickItem> card(qobject_cast<QQuickItem*>(component.create()));
  QVERIFY2(card, qPrintable(component.errorString()));
  // Sets the visual parent only, so that the card is drawn and takes input. The unique_ptr still
  // owns it and, being declared after the rig, deletes it while the engine is alive.
  card->setParentItem(rig.window()->contentItem());
  QCOMPARE(text(card->findChild<QQuickItem*>("updateTitle")), "Version 0.2.0 is out");

  QQuickItem* download = card->findChild<QQuickItem*>("updateDownloadButton");
  QQuickItem* later = card->findChild<QQuickItem*>("updateLater");
  click(rig.window(), download);
  QCOMPARE(rig.opened.size(), 1);
  QCOMPARE(rig.opened.first().path(), "/download/kestrune-0.2.0");
  later->forceActiveFocus();
  rig.key(Qt::Key_Space);
  // Later withdraws the offer and stores the dismissed version, 0.2.0, under update_dismissed.
  QTRY_VERIFY(!rig.app.services->updates().offered());
  QCOMPARE(rig.store->memory.values.value("update_dismissed"), "0.2.0");
}

// The server's answerBy value alone chooses the confirmation; the account is the same in both
// rows.
void ShellTest::supportSendsAndConfirms_data() {
  QTest::addColumn<QByteArray>("answerBy");
  QTest::addColumn<QString>("confirmation");
  QTest::newRow("by e-mail") << QByteArray("email")
                             << "Sent. We’ll answer by email to ann@example.test.";
  QTest::newRow("in Telegram") << QByteArray("telegram")
                               << "Sent. We’ll answer in Telegram, in our bot.";
}

void ShellTest::supportSendsAndConfirms() {
  QFETCH(QByteArray, answerBy);
  QFETCH(QString, confirmation);
  ShellRig rig({.stored = signedIn(), .supportAnswerBy = answerBy});
  QTRY_COMPARE(rig.screenKey(), "home");
  // The e-mail confirmation quotes the address from the account record, so that must have arrived
  // before the form is used.
  QTRY_VERIFY(rig.app.services->session().me().has_value());
  run(rig, "app.navigator.push(Qt.createComponent('qrc:/Kestrune/Screens/SupportScreen.qml'))");
  QTRY_VERIFY(rig.window()->findChild<QQuickItem*>("supportScreen"));
  // Waits for the push transition to end, so focus and key presses reach the new page.
  QTRY_VERIFY(!rig.window()->findChild<QQuickItem*>("navigator")->property("busy").toBool());
  auto* screen = rig.window()->findChild<QQuickItem*>("supportScreen");
  auto* field = screen->findChild<QQuickItem*>("supportMessage");
  auto* send = screen->findChild<QQuickItem*>("supportSend");
  QTRY_VERIFY(field->hasActiveFocus());
  for (int i = 0; i < 3; ++i) rig.key(Qt::Key_Space);
  QCOMPARE(field->property("text").toString(), "   ");
  QVERIFY2(!send->isEnabled(), "a message of spaces cannot be sent");
  // The field takes at most 4000 characters.
  field->setProperty("text", QString(4001, 'a'));
  // Of the 4001 characters set, the last is cut off, and the message can still be sent.
  QCOMPARE(field->property("length").toInt(), 4000);
  QVERIFY(send->isEnabled());
  field->setProperty("text", "The tunnel drops every hour.");
  rig.key(Qt::Key_Tab);
  // Tab reaches the button only because the text has enabled it.
  QVERIFY(send->hasActiveFocus());
  rig.key(Qt::Key_Space);
  QTRY_VERIFY(screen->findChild<QQuickItem*>("supportSent")->isVisible());
  QCOMPARE(text(screen->findChild<QQuickItem*>("supportSent")), confirmation);
  QVERIFY(!send->isVisible());
  const auto& requests = rig.api.requests;
  // The double records all requests, the update check and the account among them, so the support
  // call has to be searched for.
  auto sent = std::find_if(requests.begin(), requests.end(),
                           [](const auto& r) { return r.target.endsWith("/support"); });
  QVERIFY(sent != requests.end());
  // Compared as bytes, so the order of the fields and the absence of spaces count too.
  QCOMPARE(sent->body, R"({"text":"The tunnel drops every hour.","language":"en"})");

  rig.key(Qt::Key_Escape);  // back to the shell's screen
  QTRY_VERIFY(!rig.window()->findChild<QQuickItem*>("supportScreen"));
  QCOMPARE(rig.screenKey(), "home");
}

// Makes the support call fail after a normal start, then checks that the user loses nothing and
// can try again.
void ShellTest::supportKeepsTheMessageOnFailure() {
  ShellRig rig({.stored = signedIn()});
  QTRY_COMPARE(rig.screenKey(), "home");
  // The double now answers {"answerBy":"""} with status 200, so the failure comes from reading the
  // answer and not from the status.
  rig.supportAnswerBy = "\"";  // breaks the answer: not JSON
  run(rig, "app.navigator.push(Qt.createComponent('qrc:/Kestrune/Screens/SupportScreen.qml'))");
  QTRY_VERIFY(rig.window()->findChild<QQuickItem*>("supportScreen"));
  QTRY_VERIFY(!rig.window()->findChild<QQuickItem*>("navigator")->property("busy").toBool());
  auto* screen = rig.window()->findChild<QQuickItem*>("supportScreen");
  auto* field = screen->findChild<QQuickItem*>("supportMessage");
  field->setProperty("text", "Hello");
  click(rig.window(), screen->findChild<QQuickItem*>("supportSend"));
  auto* error = screen->findChild<QQuickItem*>("supportError");
  QTRY_VERIFY(error->isVisible());
  QCOMPARE(text(error), "Something went wrong. Please try again.");
  // The typed text and the enabled button together are what allow a second attempt.
  QCOMPARE(field->property("text").toString(), "Hello");
  QVERIFY(screen->findChild<QQuickItem*>("supportSend")->isEnabled());
}

// Provides main and runs the slots. The class is declared in the header, so no moc file has to be
// included here.
QTEST_MAIN(ShellTest)
