#include "window_session_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "core/testing/web_server.h"
#include "host_start.h"
#include "l10n/app_localizations.h"
#include "qml_faults.h"
#include "test_support.h"

namespace kestrune {
namespace {

using demo::textOf;

// The test network: the client's end of the wire is 192.0.2.2, the internet's 192.0.2.1, where
// the VMess server listens and from where its connections leave. The sandbox serves on
// 203.0.113.11, the page on 198.51.100.1, which drops what comes straight over the wire.
constexpr auto kClientAddress = "192.0.2.2";
constexpr auto kServerAddress = "192.0.2.1";
constexpr auto kSandboxAddress = "203.0.113.11";
constexpr auto kTarget = "198.51.100.1";
constexpr int kVmessPort = 10086;
constexpr auto kEmail = "window@example.test";
constexpr auto kOtherDevice = "desk-of-window";
// The longest wait of a step: generous, for a loaded machine.
constexpr int kWait = 60000;

const AppLocalizations& en() { return *lookupAppLocalizations(u"en"); }

QString connectionState(QQuickItem* power) {
  return power ? power->property("connectionState").toString() : QString();
}

// The lightness of the page's background in the window's lower left corner.
int backgroundLightness(QQuickWindow& window) {
  QImage shot = window.grabWindow();
  return shot.isNull() ? -1 : shot.pixelColor(3, shot.height() - 3).lightness();
}

}  // namespace

void WindowSessionTest::initTestCase() {
  if (QString why = testing::whyNetnsProgramsCannotRun(); !why.isEmpty()) QSKIP(qPrintable(why));
  QVERIFY(dir_.isValid());
  const QString bin = QCoreApplication::applicationDirPath();
  const QString dir = dir_.path();

  auto net = testing::CreateClientAndInternet("kwc", "kwi");
  QVERIFY2(net, net ? "" : net.error().text().c_str());
  client_ = std::move(net->client);
  internet_ = std::move(net->internet);
  auto wired = internet_->Sh(std::string("ip addr add ") + kTarget + "/32 dev lo && ip addr add " +
                             kSandboxAddress + "/32 dev lo && iptables -A INPUT -i " +
                             net->InternetVeth + " -d " + kTarget + " -j DROP");
  QVERIFY2(wired, wired ? "" : wired.error().text().c_str());

  // The page: two megabytes, so that the traffic figures have to grow.
  QByteArray page;
  for (int k = 0; page.size() < (2 << 20); ++k) page += QByteArray::number(k) + " tunnelled\n";
  testing::writeFile(dir + "/www/page.txt", page);
  testing::writeFile(dir + "/web.py", testing::kWebServerScript);
  QByteArray out;
  QProcess* web =
      programs_.start(internet_->Name(), {"python3", dir + "/web.py", dir + "/www", kTarget});
  QVERIFY2(!testing::waitForLine(*web, out, QRegularExpression("ready"), 10000).isEmpty(), out);

  // The server's connections leave from its own address, which the sandbox's trace reports.
  const QString user =
      testing::startVmessServer(programs_, internet_->Name(), dir, kVmessPort, kServerAddress);
  QVERIFY2(!user.isEmpty(), "v2ray did not listen");
  const QString server =
      QString(R"({"id":"de-1","name":"Frankfurt","countryCode":"DE","protocol":"reality",)"
              R"("outbound":%1})")
          .arg(QString::fromUtf8(testing::vmessOutbound(user, kVmessPort)));
  try {
    testing::EnterNetns inInternet(*internet_);
    QVERIFY(inInternet.Ok());
    sandbox_ = std::make_unique<testing::SandboxProcess>(
        QStringList{"--listen", "127.0.0.1", "--listen", kSandboxAddress, "--device-limit", "2",
                    "--server", server});
  } catch (const std::exception& e) {
    QFAIL(e.what());
  }
  const QString port = sandbox_->waitForLog(
      QRegularExpression(QString("listening on https://%1:(\\d+)").arg(kSandboxAddress)));
  QVERIFY(!port.isEmpty());
  sandboxBase_ = QString("https://%1:%2").arg(kSandboxAddress, port);

  const QString socket = dir + "/vpn.sock";
  const QString failed = testing::startVpnService(
      programs_, client_->Name(), bin, socket, QString("http://%1/generate_204").arg(kTarget), dir);
  QVERIFY2(failed.isEmpty(), qPrintable(failed));

  // From here on this process, and every thread and program it starts, is on the client's side:
  // the app as the person starts it there, with its store and folders of its own.
  inClient_ = std::make_unique<testing::EnterNetns>(*client_);
  QVERIFY(inClient_->Ok());
  const QString home = dir + "/home";
  for (const auto& [name, value] : std::initializer_list<std::pair<const char*, QString>>{
           {"HOME", home},
           {"XDG_DATA_HOME", home + "/data"},
           {"XDG_CONFIG_HOME", home + "/config"},
           {"XDG_CACHE_HOME", home + "/cache"},
           {"KESTRUNE_STORE_FILE", home + "/store.json"},
           {"KESTRUNE_API_BASE_URIS", sandboxBase_},
           {"KESTRUNE_CA_FILE", sandbox_->caFile()},
           {"KESTRUNE_TRACE_URL", sandboxBase_ + "/cdn-cgi/trace"},
           {"KESTRUNE_VPN_ADDRESS", socket}}) {
    qputenv(name, value.toUtf8());
  }
  QCoreApplication::setApplicationName("Kestrune");
  host_ = std::make_unique<host::HostWindow>(QStringList{});
  const QString why = demo::openHostWindow(*host_, kWait);
  QVERIFY2(why.isEmpty(), qPrintable(why));
  // This run's screenshots only.
  QString shots = qEnvironmentVariable("KESTRUNE_SCREENSHOT_DIR", dir + "/screenshots");
  QDir(shots).removeRecursively();
  driver_ = std::make_unique<demo::WindowDriver>(*host_->window(), shots, kWait);
}

void WindowSessionTest::cleanupTestCase() {
  if (driver_) driver_->screenshot("end", "the window at the end of the session");
  driver_.reset();
  if (host_) host_->destroyWindow();
  host_.reset();
  inClient_.reset();
  sandbox_.reset();
  programs_.stopAll();
  client_.reset();
  internet_.reset();
}

// A binding loop or a script error in the window fails the step that shows it.
void WindowSessionTest::init() { testing::failOnQmlFaults(); }

void WindowSessionTest::signInAfterAWrongCode() {
  demo::WindowDriver& d = *driver_;
  // A first start opens on the introduction: the person skips it.
  QTRY_VERIFY_WITH_TIMEOUT(find("introSkip") || find("signInScreen"), kWait);
  if (QQuickItem* skip = find("introSkip")) {
    d.screenshot("intro", "the introduction of a first start");
    d.click(skip);
  }
  QTRY_VERIFY_WITH_TIMEOUT(find("emailFieldInput"), kWait);
  d.screenshot("sign-in", "the sign-in screen");
  d.click(find("emailFieldInput"));
  d.type(kEmail);
  QTRY_COMPARE(textOf(find("emailFieldInput")), QString(kEmail));
  d.click(find("sendCodeButton"));
  QTRY_VERIFY_WITH_TIMEOUT(find("codeFieldInput") && find("codeFieldInput")->hasActiveFocus(),
                           kWait);
  QCOMPARE(textOf(find("codeSentText")), en().codeSent(kEmail));
  const QString code = sandbox_->waitForLog(
      QRegularExpression(QString("code for %1: (\\d{6})").arg(QRegularExpression::escape(kEmail))),
      kWait);
  QVERIFY2(!code.isEmpty(), "no code in the sandbox's log");
  d.screenshot("code-step", "the code was sent: the code step");

  // A wrong code first: six digits verify at once; the boxes shake and the error says why.
  QQuickItem* field = find("codeField");
  // The boxes' sideways offset moves only while they shake.
  QSignalSpy moves(field, SIGNAL(shakeOffsetChanged()));
  QVERIFY(moves.isValid());
  QString wrong = code;
  wrong[5] = QChar('0' + (code[5].digitValue() + 1) % 10);
  d.type(wrong);
  QTRY_COMPARE_WITH_TIMEOUT(textOf(find("signInError")), en().errorInvalidCode(), kWait);
  QVERIFY(field->property("hasError").toBool());
  d.screenshot("wrong-code", "a wrong code: the error under the boxes");
  QTRY_VERIFY_WITH_TIMEOUT(!field->property("shaking").toBool(), kWait);
  QVERIFY2(moves.count() >= 3, "the boxes shook sideways");
  QCOMPARE(field->property("shakeOffset").toReal(), 0.0);
  QVERIFY(find("signInScreen"));

  // Backspace empties the boxes; the right code signs in.
  for (int i = 0; i < 6; ++i) QTest::keyClick(&d.window(), Qt::Key_Backspace);
  QTRY_COMPARE(field->property("text").toString(), QString());
  QVERIFY(!find("signInError"));
  d.type(code);
  QTRY_VERIFY_WITH_TIMEOUT(find("homeScreen"), kWait);
  QVERIFY(sandbox_->log().contains("sandbox: signed in " + QString(kEmail)));
}

void WindowSessionTest::trialConnectTrafficAndAddress() {
  demo::WindowDriver& d = *driver_;
  QTRY_VERIFY_WITH_TIMEOUT(find("startTrial"), kWait);
  d.screenshot("trial-offer", "signed in: the trial is offered");
  d.click(find("startTrial"));
  QTRY_VERIFY_WITH_TIMEOUT(find("powerButton"), kWait);
  QTRY_COMPARE_WITH_TIMEOUT(connectionState(find("powerButton")), QString("disconnected"), kWait);
  // Before connecting, sites see the client's own address.
  QTRY_COMPARE_WITH_TIMEOUT(textOf(find("ipValue")), QString(kClientAddress), kWait);
  d.screenshot("disconnected", "the trial started: disconnected, the own address");

  d.click(find("powerButton"));
  QTRY_COMPARE_WITH_TIMEOUT(connectionState(find("powerButton")), QString("connected"), kWait);
  d.screenshot("connected", "connected");

  // The timer runs.
  const QRegularExpression clock("^\\d\\d:\\d\\d:\\d\\d$");
  QTRY_VERIFY_WITH_TIMEOUT(clock.match(textOf(find("elapsed"))).hasMatch(), kWait);
  const QString started = textOf(find("elapsed"));
  QTRY_VERIFY_WITH_TIMEOUT(textOf(find("elapsed")) != started, kWait);
  QVERIFY2(clock.match(textOf(find("elapsed"))).hasMatch(), qPrintable(textOf(find("elapsed"))));

  // The traffic grows while a page comes through the tunnel (nothing else reaches it).
  QTRY_VERIFY_WITH_TIMEOUT(!textOf(find("dataUsed")).isEmpty(), kWait);
  const QString before = textOf(find("dataUsed"));
  int rc = -1;
  QByteArray got = programs_.exec(
      client_->Name(),
      {"curl", "-sS", "--max-time", "60", QString("http://%1/page.txt").arg(kTarget)}, &rc);
  QCOMPARE(rc, 0);
  QVERIFY(got.size() >= (2 << 20));
  QTRY_VERIFY_WITH_TIMEOUT(textOf(find("dataUsed")) != before, kWait);
  d.screenshot("traffic", "connected: the timer and the traffic after a page");

  // Sites now see the proxy server's address.
  QTRY_COMPARE_WITH_TIMEOUT(textOf(find("ipValue")), QString(kServerAddress), kWait);
  d.scrollIntoView(find("ipCard"));
  d.screenshot("address", "connected: the address card shows the server's address");
}

void WindowSessionTest::checkSendsTheReport() {
  demo::WindowDriver& d = *driver_;
  QTRY_VERIFY_WITH_TIMEOUT(find("notWorking"), kWait);
  d.click(find("notWorking"));
  // While connected the check asks to disconnect first.
  QTRY_VERIFY_WITH_TIMEOUT(find("checkScreen") && find("checkDisconnect"), kWait);
  d.screenshot("check-disconnect-first", "the check while connected");
  d.click(find("checkDisconnect"));
  QTRY_VERIFY_WITH_TIMEOUT(find("checkDone") && find("sendReport"), kWait);
  QVERIFY(find("serverSteps"));
  QVERIFY(!textOf(find("adviceText")).isEmpty());
  d.screenshot("check-done", "the check done: its steps and advice");

  d.click(find("sendReport"));
  QTRY_VERIFY_WITH_TIMEOUT(find("reportSent"), kWait);
  QVERIFY(!find("reportError"));
  QVERIFY2(
      !sandbox_->waitForLog(QRegularExpression("report received: (\\d+) bytes"), kWait).isEmpty(),
      "the sandbox did not log the report");
  d.screenshot("report-sent", "the report was sent");

  QTest::keyClick(&d.window(), Qt::Key_Escape);
  QTRY_VERIFY_WITH_TIMEOUT(find("homeScreen") && !find("checkScreen"), kWait);
  QCOMPARE(connectionState(find("powerButton")), QString("disconnected"));
}

void WindowSessionTest::removeADeviceAtTheLimit() {
  demo::WindowDriver& d = *driver_;
  // Another device of the account signs in and takes the second of the two places.
  DeviceIdentity desk;
  desk.deviceId = kOtherDevice;
  desk.platform = "windows";
  desk.osVersion = "11";
  desk.model = "Desk";
  ApiClient other({QUrl(sandboxBase_)}, desk, sandbox_->caCertificates(), std::chrono::seconds(15));
  testing::signInByTelegram(*sandbox_, other, kEmail);
  QVERIFY(other.token);
  testing::waitTask(other.servers());

  QTRY_VERIFY_WITH_TIMEOUT(find("accountButton"), kWait);
  d.click(find("accountButton"));
  QTRY_VERIFY_WITH_TIMEOUT(find("accountScreen"), kWait);
  const QString otherTile = QString("device-%1").arg(kOtherDevice);
  QTRY_VERIFY_WITH_TIMEOUT(find(otherTile), kWait);
  QQuickItem* section = find("devicesSection");
  QCOMPARE(section->property("title").toString(),
           en().devicesTitle() + " · " + en().devicesUsed(2, 2));
  QVERIFY2(find("deviceLimitNote"), "at the limit the section says so");
  d.scrollIntoView(section);
  d.screenshot("devices-at-limit", "the account with its devices at the limit");

  d.click(find(QString("removeDevice-%1").arg(kOtherDevice)));
  QTRY_VERIFY_WITH_TIMEOUT(find("confirmRemoveDevice"), kWait);
  d.screenshot("remove-device", "asked before a device is removed");
  d.click(find("confirmRemoveDevice"));
  QTRY_VERIFY_WITH_TIMEOUT(!find(otherTile), kWait);
  QVERIFY(!sandbox_->waitForLog(QRegularExpression(QString("removed device %1").arg(kOtherDevice)))
               .isEmpty());
  QCOMPARE(section->property("title").toString(),
           en().devicesTitle() + " · " + en().devicesUsed(1, 2));
  QVERIFY(!find("deviceLimitNote"));
  d.screenshot("device-removed", "one device less");
}

void WindowSessionTest::themeAndLanguageChangeTheTexts() {
  demo::WindowDriver& d = *driver_;
  // Each choice turns the page over to the other theme's colours.
  QTRY_VERIFY_WITH_TIMEOUT(find("appearance-dark"), kWait);
  for (const auto& [mode, dark] : {std::pair{"dark", true}, {"light", false}, {"dark", true}}) {
    d.click(find(QString("appearance-") + mode));
    QTRY_VERIFY2_WITH_TIMEOUT(
        dark ? backgroundLightness(d.window()) < 80 : backgroundLightness(d.window()) > 180, mode,
        kWait);
    d.screenshot(QString("theme-") + mode, QString("the %1 theme").arg(mode));
  }

  const AppLocalizations& ru = *lookupAppLocalizations(u"ru");
  QCOMPARE(textOf(find("signOutButton")), en().signOut());
  d.click(find("languageTile"));
  QTRY_VERIFY_WITH_TIMEOUT(find("language-ru"), kWait);
  d.click(find("language-ru"));
  QTRY_COMPARE_WITH_TIMEOUT(textOf(find("signOutButton")), ru.signOut(), kWait);
  QCOMPARE(find("devicesSection")->property("title").toString(),
           ru.devicesTitle() + " · " + ru.devicesUsed(1, 2));
  d.screenshot("russian", "the texts in Russian");

  d.click(find("languageTile"));
  QTRY_VERIFY_WITH_TIMEOUT(find("language-en"), kWait);
  d.click(find("language-en"));
  QTRY_COMPARE_WITH_TIMEOUT(textOf(find("signOutButton")), en().signOut(), kWait);
}

void WindowSessionTest::signOutLandsOnSignIn() {
  demo::WindowDriver& d = *driver_;
  QTRY_VERIFY_WITH_TIMEOUT(find("signOutButton"), kWait);
  // Home, under the account page, fades out as the sign-in screen comes: with the card it had.
  QObject* card = d.window().findChild<QObject*>("mainCard");
  QVERIFY(card);
  QCOMPARE(card->property("key").toString(), QString("connect"));
  QSignalSpy cards(card, SIGNAL(keyChanged()));
  QVERIFY(cards.isValid());
  d.click(find("signOutButton"));
  QTRY_VERIFY_WITH_TIMEOUT(find("signInScreen") && find("emailFieldInput"), kWait);
  QTRY_VERIFY_WITH_TIMEOUT(!d.window().findChild<QObject*>("homeScreen"), kWait);
  QVERIFY2(cards.isEmpty(), "the leaving home screen changed its card");
  QVERIFY(!find("accountScreen"));
  QCOMPARE(d.window().property("screenKey").toString(), QString("sign-in"));
  d.scrollIntoView(find("emailFieldInput"));  // at rest: the change of screens has ended
  d.screenshot("signed-out", "signed out: the sign-in screen");
}

}  // namespace kestrune

QTEST_MAIN(kestrune::WindowSessionTest)
