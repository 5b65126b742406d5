#include "host_test.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "host_rig.h"
#include "single_instance.h"
#include "test_support.h"
#include "tray_bridge.h"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// Whether this run has a notification area (the "ui" run under Xvfb with a tray host) or
// none (the off-screen run).
bool wantsTray() { return qEnvironmentVariable("QT_QPA_PLATFORM") == "xcb"; }

// Waits until the host's icon is in the notification area.
bool iconShown(HostRig& rig) {
  QDeadlineTimer deadline(10000);
  while (!rig.host->iconAdded() && !deadline.hasExpired()) QTest::qWait(5);
  return rig.host->iconAdded();
}

#define REQUIRE_TRAY(rig)                                        \
  do {                                                           \
    if (!wantsTray()) QSKIP("no notification area in this run"); \
    QVERIFY(iconShown(rig));                                     \
  } while (false)

}  // namespace

void HostTest::initTestCase() {
  // Under the tray host, the notification area must really be there: a run that silently had
  // none would pass the tray tests without testing anything.
  if (wantsTray()) QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
}

void HostTest::windowAsTheUserSeesIt() {
  HostRig rig(true);
  QQuickWindow* window = rig.host->window();
  QCOMPARE(window->title(), QString("Kestrune"));
  QCOMPARE(window->size(), QSize(460, 820));
  QVERIFY(QTest::qWaitForWindowExposed(window));
  QCOMPARE(rig.host->engine().property("entryArguments").toStringList(),
           QStringList{"--from-test"});
  if (!wantsTray()) return;
  QVERIFY(rig.waitForStatus("Not connected"));
  QTRY_VERIFY(rig.host->iconAdded());
  // The screenshot for people: the window on the tray host's screen, once the home screen
  // has settled.
  QTest::qWait(600);
  QImage shot = window->grabWindow();
  QVERIFY(!shot.isNull());
  QString out = qEnvironmentVariable("KESTRUNE_SCREENSHOT_DIR");
  if (!out.isEmpty()) {
    QDir().mkpath(out);
    QVERIFY(shot.save(out + "/client-window.png"));
    // The whole screen: the window beside the tray host's panel with the icon in it.
    QPixmap screen = window->screen()->grabWindow(0);
    QVERIFY(!screen.isNull());
    QVERIFY(screen.save(out + "/client-screen.png"));
    // And with the tray menu open below the icon.
    QMenu& menu = rig.host->trayMenu();
    menu.popup(QPoint(screen.width() - menu.sizeHint().width() - 8, 40));
    QVERIFY(QTest::qWaitForWindowExposed(menu.windowHandle()));
    QTest::qWait(100);
    QVERIFY(window->screen()->grabWindow(0).save(out + "/client-screen-menu.png"));
    menu.hide();
  }
}

void HostTest::menuFollowsTheConnection() {
  HostRig rig(true);
  rig.engine->holdStarts = true;
  QVERIFY(rig.waitForStatus("Not connected"));
  QTRY_COMPARE(rig.host->trayState().signedIn, true);
  QCOMPARE(rig.menu(),
           (QStringList{"Not connected (disabled)", "-", "Connect", "Show window", "-", "Quit"}));
  QCOMPARE(rig.host->trayState().tooltip, QString("Kestrune · Not connected"));

  // The menu's connect item goes to the app, which connects through the controller.
  rig.host->choose(host::TrayChoice::toggle);
  QVERIFY(rig.waitForStatus("Connecting…"));
  QCOMPARE(rig.menu(), (QStringList{"Connecting… (disabled)", "-", "Disconnect (disabled)",
                                    "Show window", "-", "Quit"}));
  QTRY_COMPARE(rig.engine->starts.size(), 1);
  QCOMPARE(rig.engine->starts[0].name, QString("Berlin"));

  rig.engine->releaseStart();
  QVERIFY(rig.waitForStatus("Connected · Berlin"));
  QCOMPARE(rig.menu(), (QStringList{"Connected · Berlin (disabled)", "-", "Disconnect",
                                    "Show window", "-", "Quit"}));
  QCOMPARE(rig.host->trayState().tooltip, QString("Kestrune · Connected · Berlin"));
  if (rig.host->trayIcon()) {
    QCOMPARE(rig.host->trayIcon()->toolTip(), QString("Kestrune · Connected · Berlin"));
  }

  // And back: the disconnect item stops the connection; each state on the way is shown.
  QStringList shown;
  QObject::connect(rig.host.get(), &host::HostWindow::trayUpdated, rig.host.get(),
                   [&] { shown << rig.host->trayState().status; });
  rig.host->choose(host::TrayChoice::toggle);
  QVERIFY(rig.waitForStatus("Not connected"));
  QCOMPARE(rig.engine->stops, 1);
  QCOMPARE(shown, (QStringList{"Disconnecting…", "Not connected"}));
  QCOMPARE(rig.menu(),
           (QStringList{"Not connected (disabled)", "-", "Connect", "Show window", "-", "Quit"}));
}

void HostTest::signedOutMenuHasNoAction() {
  HostRig rig(false);
  QTRY_VERIFY(rig.host->services() &&
              rig.host->services()->session().status() == SessionStatus::signedOut);
  QVERIFY(rig.waitForStatus("Not connected"));
  QTRY_COMPARE(rig.menu(),
               (QStringList{"Not connected (disabled)", "-", "Show window", "-", "Quit"}));
  // A toggle from the tray while signed out does nothing.
  rig.host->choose(host::TrayChoice::toggle);
  QTest::qWait(50);
  QCOMPARE(rig.engine->starts.size(), 0);
}

void HostTest::trayChannelReplies() {
  HostRig rig(true);
  QVERIFY(rig.waitForStatus("Not connected"));
  QTRY_VERIFY(rig.host->trayState().signedIn);
  // The app's end of the channel, as the tray bridge uses it.
  MethodChannel* app = MethodChannel::of(&rig.host->engine(), kTrayChannel);
  QVERIFY(app);
  QVariantMap map{{"status", "S"},    {"action", "A"}, {"show", "W"},    {"quit", "Q"},
                  {"signedIn", true}, {"busy", true},  {"tooltip", "T"}, {"title", "ignored"}};
  QCOMPARE(waitTask(app->invokeMethod("update", map)), MethodReply::success());
  QCOMPARE(rig.menu(), (QStringList{"S (disabled)", "-", "A (disabled)", "W", "-", "Q"}));
  // The same map again still answers and applies in place.
  QCOMPARE(waitTask(app->invokeMethod("update", map)), MethodReply::success());
  // Not a map: success, and nothing changes.
  QCOMPARE(waitTask(app->invokeMethod("update", QString("text"))), MethodReply::success());
  QCOMPARE(rig.host->trayState().status, QString("S"));
  // Wrong types and missing keys read as empty texts and false.
  QVariantMap odd{{"status", 5}, {"signedIn", "yes"}, {"busy", 1}};
  QCOMPARE(waitTask(app->invokeMethod("update", odd)), MethodReply::success());
  QCOMPARE(rig.menu(), (QStringList{" (disabled)", "-", "", "-", ""}));
  QCOMPARE(waitTask(app->invokeMethod("refresh")), MethodReply::notImplemented());
  // The host's end answers the app's bridge for "toggle" (success, whatever the name).
  QCOMPARE(waitTask(rig.host->trayChannel().invokeMethod("ping")), MethodReply::success());
}

void HostTest::tooltipIsCut() {
  QCOMPARE(host::cutTooltip(QString(200, 'x')).size(), 127);
  QCOMPARE(host::cutTooltip(QString(127, 'x')), QString(127, 'x'));
  // A character outside the basic plane that would be split is left out whole.
  QString astral = QString(126, 'x') + QString::fromUtf8("\xF0\x9F\x87\xA9");
  QCOMPARE(host::cutTooltip(astral), QString(126, 'x'));

  HostRig rig(true);
  QVERIFY(rig.waitForStatus("Not connected"));
  QTRY_VERIFY(rig.host->trayState().signedIn);
  MethodChannel* app = MethodChannel::of(&rig.host->engine(), kTrayChannel);
  QVariantMap map{{"status", "S"}, {"tooltip", "Kestrune · " + QString(300, 'y')}};
  waitTask(app->invokeMethod("update", map));
  QCOMPARE(rig.host->trayState().tooltip.size(), 127);
  QVERIFY(rig.host->trayIcon());
  QCOMPARE(rig.host->trayIcon()->toolTip().size(), 127);
}

void HostTest::closeHidesToTrayAndClickRestores() {
  HostRig rig(true);
  REQUIRE_TRAY(rig);
  QQuickWindow* window = rig.host->window();
  QVERIFY(QTest::qWaitForWindowExposed(window));
  window->close();
  QTRY_VERIFY(!window->isVisible());
  QVERIFY(rig.host->window());  // still running, in the tray
  QVERIFY(rig.host->iconAdded());

  // A left click on the icon shows it again.
  emit rig.host->trayIcon()->activated(QSystemTrayIcon::Trigger);
  QTRY_VERIFY(window->isVisible());
  QVERIFY(QTest::qWaitForWindowExposed(window));

  // Minimised, the left click restores it; the show item does the same.
  window->showMinimized();
  emit rig.host->trayIcon()->activated(QSystemTrayIcon::Trigger);
  QTRY_VERIFY(!(window->windowStates() & Qt::WindowMinimized));
  QVERIFY(window->isVisible());
  window->hide();
  rig.host->choose(host::TrayChoice::show);
  QTRY_VERIFY(window->isVisible());
  // Other clicks do nothing.
  window->hide();
  emit rig.host->trayIcon()->activated(QSystemTrayIcon::MiddleClick);
  QTest::qWait(50);
  QVERIFY(!window->isVisible());
}

void HostTest::quitItemEndsTheHost() {
  HostRig rig(true);
  REQUIRE_TRAY(rig);
  QSignalSpy gone(rig.host.get(), &host::HostWindow::windowDestroyed);
  rig.host->choose(host::TrayChoice::quit);
  QVERIFY(!rig.host->iconAdded());
  QVERIFY(gone.wait(5000));
  QVERIFY(!rig.host->window());
  QVERIFY(!rig.host->services());
}

void HostTest::closeWithoutTrayEndsTheHost() {
  if (wantsTray()) QSKIP("this run has a notification area");
  HostRig rig(true);
  QVERIFY(rig.waitForStatus("Not connected"));
  QVERIFY(!rig.host->iconAdded());  // nowhere to put it
  QSignalSpy gone(rig.host.get(), &host::HostWindow::windowDestroyed);
  rig.host->window()->close();
  QVERIFY(gone.wait(5000));
  QVERIFY(!rig.host->window());
}

void HostTest::secondStartShowsTheFirst() {
  QTemporaryDir runtime;
  host::SingleInstance first(runtime.path());
  QCOMPARE(first.claim(), host::SingleInstance::Claim::first);
  QSignalSpy shown(&first, &host::SingleInstance::showRequested);
  {
    host::SingleInstance second(runtime.path());
    QCOMPARE(second.claim(), host::SingleInstance::Claim::shownOther);
  }
  QVERIFY(shown.wait(5000));
  QCOMPARE(shown.size(), 1);
}

QTEST_MAIN(HostTest)
