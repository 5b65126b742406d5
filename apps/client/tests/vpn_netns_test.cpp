#include "vpn_netns_test.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include "api/api_client.h"
#include "config.h"
#include "core/testing/web_server.h"
#include "device_identity.h"
#include "l10n/app_localizations.h"
#include "state/vpn_controller.h"
#include "storage.h"
#include "test_support.h"
#include "vpn/geo_data.h"
#include "vpn/service_vpn_engine.h"

namespace kestrune {
namespace {

using testing::vmessOutbound;
using testing::waitForLine;
using testing::waitTask;

// Addresses of the test network. The client side of the wire is 192.0.2.2, the internet side
// 192.0.2.1 (also the VMess server). The provider's API lives on three base addresses in
// "internet": reached straight over the wire before the tunnel is up, and through the VMess
// server while it is. The first of them is down (its connections are refused), so every fresh
// client fails over to the second. The download target 198.51.100.1 drops everything that comes
// over the wire, so a page from it proves the way through the server. None of these is in the
// ranges the app routes direct.
const QStringList kSandboxAddresses{"203.0.113.10", "203.0.113.11", "203.0.113.12"};
constexpr auto kTarget = "198.51.100.1";
constexpr auto kVmessPort = 10086;

QCoro::Task<> untilReady(VpnController& vpn) { co_await vpn.ready(); }

}  // namespace

void VpnNetnsTest::initTestCase() {
  if (QString why = testing::whyNetnsProgramsCannotRun(); !why.isEmpty()) QSKIP(qPrintable(why));
  const QString bin = QCoreApplication::applicationDirPath();
  QVERIFY(dir_.isValid());

  auto net = testing::CreateClientAndInternet("kac", "kai");
  QVERIFY2(net, net ? "" : net.error().text().c_str());
  client_ = std::move(net->client);
  internet_ = std::move(net->internet);
  std::string setUp = std::string("ip addr add ") + kTarget +
                      "/32 dev lo && iptables -A INPUT -i " + net->InternetVeth + " -d " +
                      kTarget + " -j DROP";
  for (const QString& a : kSandboxAddresses)
    setUp += " && ip addr add " + a.toStdString() + "/32 dev lo";
  // New connections only: the reset itself comes back through INPUT when the proxy server,
  // in this namespace, is the one connecting, and must not be rejected in turn.
  setUp += " && iptables -A INPUT -p tcp --syn -d " + kSandboxAddresses[0].toStdString() +
           " -j REJECT --reject-with tcp-reset";
  auto inet = internet_->Sh(setUp);
  QVERIFY2(inet, inet ? "" : inet.error().text().c_str());

  // The download target: a few megabytes that must arrive byte for byte.
  page_.reserve(3 << 20);
  for (int k = 0; page_.size() < (3 << 20); ++k)
    page_ += QByteArray::number(k * 2654435761u, 36) + " through the tunnel\n";
  testing::writeFile(dir_.path() + "/www/page.txt", page_);
  testing::writeFile(dir_.path() + "/web.py", testing::kWebServerScript);
  QByteArray out;
  QProcess* web = programs_.start(
      internet_->Name(), {"python3", dir_.path() + "/web.py", dir_.path() + "/www", kTarget});
  QVERIFY2(!waitForLine(*web, out, QRegularExpression("ready"), 10000).isEmpty(), out);

  // The VMess server, with a fresh user id.
  const QString user =
      testing::startVmessServer(programs_, internet_->Name(), dir_.path(), kVmessPort);
  QVERIFY2(!user.isEmpty(), "v2ray did not listen");

  // Two locations: the chosen one on the VMess server, the other on a port where nothing
  // listens, listed first so a wrong choice shows.
  testing::writeFile(
      dir_.path() + "/servers.json",
      R"({"servers":[{"id":"am-1","name":"Yerevan","countryCode":"AM","protocol":"reality",)"
      R"("outbound":)" +
          vmessOutbound(user, kVmessPort + 1) +
          R"(},{"id":"de-1","name":"Frankfurt","countryCode":"DE","protocol":"reality",)"
          R"("outbound":)" +
          vmessOutbound(user, kVmessPort) +
          R"(}],"directRouting":["geoip:private","geosite:private"]})");
  QStringList sandboxArgs{bin + "/kestrune-sandbox",
                          "--port",
                          "0",
                          "--ca-out",
                          dir_.path() + "/ca.pem",
                          "--servers",
                          dir_.path() + "/servers.json",
                          "--exit-with-stdin"};
  for (const QString& a : kSandboxAddresses) sandboxArgs << "--listen" << a;
  sandbox_ = programs_.start(internet_->Name(), sandboxArgs);
  out.clear();
  QString last = QRegularExpression::escape(kSandboxAddresses.last());
  QVERIFY2(!waitForLine(*sandbox_, out,
                        QRegularExpression("listening on https://" + last + ":\\d+"), 10000)
                .isEmpty(),
           out);
  // One line per address, in the order given.
  auto announced = QRegularExpression("listening on (https://[0-9.]+:\\d+)").globalMatch(out);
  while (announced.hasNext()) sandboxUrls_.append(QUrl(announced.next().captured(1)));
  QCOMPARE(sandboxUrls_.size(), kSandboxAddresses.size());

  QString failed =
      testing::startVpnService(programs_, client_->Name(), bin, dir_.path() + "/vpn.sock",
                               QString("http://%1/generate_204").arg(kTarget), dir_.path());
  QVERIFY2(failed.isEmpty(), qPrintable(failed));

  // Without the tunnel the target is out of reach.
  int rc = 0;
  programs_.exec(client_->Name(),
                 {"curl", "-sS", "--max-time", "2", QString("http://%1/page.txt").arg(kTarget)},
                 &rc);
  QVERIFY(rc != 0);

  // From here on this process, and every thread and child it starts, is on the client's side.
  inClient_ = std::make_unique<testing::EnterNetns>(*client_);
  QVERIFY(inClient_->Ok());
  qputenv("KESTRUNE_VPN_ADDRESS", (dir_.path() + "/vpn.sock").toUtf8());
  QStringList bases;
  for (const QUrl& u : sandboxUrls_) bases.append(u.toString());
  qputenv("KESTRUNE_API_BASE_URIS", bases.join(",").toUtf8());
  qputenv("KESTRUNE_CA_FILE", (dir_.path() + "/ca.pem").toUtf8());
}

void VpnNetnsTest::cleanupTestCase() {
  inClient_.reset();
  programs_.stopAll();
  client_.reset();
  internet_.reset();
}

QString VpnNetnsTest::codeFromLog(const QString& email) {
  QByteArray log;
  return waitForLine(
      *sandbox_, log,
      QRegularExpression("code for " + QRegularExpression::escape(email) + ": (\\d{6})"), 5000);
}

// A device signed in with the one-time code the sandbox writes to its log, on the free trial.
std::unique_ptr<ApiClient> VpnNetnsTest::signIn(KeyValueStore& store, const QString& email) {
  AppConfig config = AppConfig::fromEnvironment();
  if (config.apiBaseUris != sandboxUrls_) return nullptr;
  DeviceIdentity identity = waitTask(DeviceIdentity::load(store));
  auto api = std::make_unique<ApiClient>(config.apiBaseUris, identity, config.extraCaCertificates);
  waitTask(api->requestCode(email, "en"));
  QString code = codeFromLog(email);
  if (code.isEmpty()) return nullptr;
  api->token = waitTask(api->verifyCode(email, code, "en")).sessionToken;
  waitTask(api->startTrial("DE", "en"));
  return api;
}

void VpnNetnsTest::connectRestoreTrafficDisconnect() {
  MemoryKeyValueStore store;
  std::unique_ptr<ApiClient> signedIn = signIn(store, "e2e@example.test");
  QVERIFY(signedIn);
  ApiClient& api = *signedIn;
  // A fresh client starts with the first base address, which is down: the second answered.
  QCOMPARE(api.activeIndex(), 1);

  const QString out = dir_.path() + "/xray";
  GeoData geo(GeoData::defaultAssetsDirectory(), [out] { return out; });
  AppServer connected;
  QStringList directRules;
  {
    std::unique_ptr<ServiceVpnEngine> engine = ServiceVpnEngine::besideApp();
    VpnController vpn(api, *engine, store, geo);
    waitTask(vpn.load());
    waitTask(untilReady(vpn));
    QCOMPARE(vpn.status().state, VpnState::disconnected);
    waitTask(vpn.chooseLocation(QString("DE|Frankfurt")));
    waitTask(vpn.connect());
    QVERIFY2(!vpn.problem(), "connect reported a problem");
    QVERIFY(QTest::qWaitFor([&] { return vpn.status().state == VpnState::connected; }, 30000));
    QVERIFY(vpn.status().since);
    QVERIFY(vpn.server());
    QCOMPARE(vpn.server()->id, QString("de-1"));
    connected = *vpn.server();
    directRules = vpn.directRules();
  }

  // A fresh app run: a new engine client with its own bridge, nothing in its store. The
  // connection goes on in the service, and the server comes back from the session text.
  MemoryKeyValueStore freshStore;
  std::unique_ptr<ServiceVpnEngine> engine = ServiceVpnEngine::besideApp();
  VpnController vpn(api, *engine, freshStore, geo);
  waitTask(vpn.load());
  waitTask(untilReady(vpn));
  QCOMPARE(vpn.status().state, VpnState::connected);
  QVERIFY(vpn.server());
  QCOMPARE(QByteArray::fromStdString(vpn.server()->toJson().dump()),
           QByteArray::fromStdString(connected.toJson().dump()));
  QCOMPARE(vpn.directRules(), directRules);

  // Traffic: the page through the tunnel, byte for byte, and the figures grow by at least it.
  std::optional<TrafficCounters> before = waitTask(engine->traffic());
  QVERIFY(before);
  int rc = -1;
  QByteArray got = programs_.exec(
      client_->Name(),
      {"curl", "-sS", "--max-time", "30", QString("http://%1/page.txt").arg(kTarget)}, &rc);
  QCOMPARE(rc, 0);
  QCOMPARE(got.size(), page_.size());
  QVERIFY(got == page_);
  std::optional<TrafficCounters> after = waitTask(engine->traffic());
  QVERIFY(after);
  QVERIFY2(after->down >= before->down + page_.size(),
           qPrintable(QString("down %1 → %2").arg(before->down).arg(after->down)));
  QVERIFY(after->up > before->up);

  // The account API still answers while connected, now through the VMess server, at the base
  // address that answered last.
  AppServers list = waitTask(vpn.loadServers());
  QCOMPARE(list.servers.size(), 2);
  QCOMPARE(api.activeIndex(), 1);
  QCOMPARE(api.resolve("/account"), QUrl(sandboxUrls_[1].toString() + "/account"));

  waitTask(vpn.disconnect());
  QVERIFY(QTest::qWaitFor([&] { return vpn.status().state == VpnState::disconnected; }, 30000));
  QVERIFY(!vpn.server());
  programs_.exec(client_->Name(), {"ip", "link", "show", "Kestrune"}, &rc);
  QVERIFY2(rc != 0, "the adapter is still there");
}

// "Automatic": the first server in the list is down, so the start fails in the service and the
// controller goes on to the next one.
void VpnNetnsTest::automaticFallsBackToTheNextServer() {
  MemoryKeyValueStore store;
  std::unique_ptr<ApiClient> api = signIn(store, "fallback@example.test");
  QVERIFY(api);
  const QString out = dir_.path() + "/xray";
  GeoData geo(GeoData::defaultAssetsDirectory(), [out] { return out; });
  std::unique_ptr<ServiceVpnEngine> engine = ServiceVpnEngine::besideApp();
  VpnController vpn(*api, *engine, store, geo);
  waitTask(vpn.load());
  waitTask(untilReady(vpn));
  QCOMPARE(vpn.status().state, VpnState::disconnected);
  waitTask(vpn.chooseLocation(std::nullopt));
  waitTask(vpn.connect());
  QVERIFY2(!vpn.problem(), "connect reported a problem");
  QVERIFY(QTest::qWaitFor([&] { return vpn.status().state == VpnState::connected; }, 30000));
  QCOMPARE(vpn.server()->id, QString("de-1"));
  waitTask(vpn.disconnect());
  QVERIFY(QTest::qWaitFor([&] { return vpn.status().state == VpnState::disconnected; }, 30000));
}

VpnNetnsTest::Run VpnNetnsTest::kestrune(const QString& home, const QStringList& args,
                                         QList<std::function<QString()>> typed,
                                         const QStringList& env) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Its store is a file in its home folder; its texts are English.
  environment.remove("DBUS_SESSION_BUS_ADDRESS");
  environment.remove("LANGUAGE");
  for (const QString& e :
       QStringList{"HOME=" + home, "XDG_DATA_HOME=" + home + "/data",
                   "XDG_CONFIG_HOME=" + home + "/config", "XDG_CACHE_HOME=" + home + "/cache",
                   "KESTRUNE_STORE_FILE=" + home + "/store.json", "LC_ALL=en_GB.UTF-8",
                   "LANG=en_GB.UTF-8"} +
           env) {
    environment.insert(e.section('=', 0, 0), e.section('=', 1));
  }
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(QCoreApplication::applicationDirPath() + "/kestrune", args);
  Run run;
  if (!process.waitForStarted(5000)) return run;
  const QString prompt = lookupAppLocalizations(u"en")->codeLabel() + ": ";
  QByteArray err;
  qsizetype answered = 0;
  QDeadlineTimer deadline(120000);
  while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
    process.waitForFinished(50);
    err += process.readAllStandardError();
    if (QString::fromUtf8(err).count(prompt) <= answered) continue;
    ++answered;
    if (typed.isEmpty()) {
      process.closeWriteChannel();
    } else {
      process.write((typed.takeFirst()() + "\n").toUtf8());
    }
  }
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished(5000);
  } else if (process.exitStatus() == QProcess::NormalExit) {
    run.code = process.exitCode();
  }
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(err + process.readAllStandardError());
  return run;
}

// A person's session at a terminal: sign in with the code from the e-mail (here the sandbox's
// log), start the trial, connect, watch the traffic grow while a page comes through the tunnel,
// disconnect, sign out; and the exit codes of what goes wrong on the way.
void VpnNetnsTest::commandLineSession() {
  const AppLocalizations& en = *lookupAppLocalizations(u"en");
  const QString home = dir_.path() + "/home";
  const QString email = "terminal@example.test";
  auto fromJson = [](const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
  };

  Run run = kestrune(home, {"connect", "DE", "NL"});
  QCOMPARE(run.code, 2);
  QVERIFY2(run.err.startsWith("kestrune: "), qPrintable(run.err));
  run = kestrune(home, {"status"});
  QCOMPARE(run.code, 1);
  QCOMPARE(run.err, "kestrune: " + en.notSignedIn("kestrune login") + "\n");

  // A wrong code is refused and asked for again; the end of the input ends the sign-in.
  run = kestrune(home, {"login", "wrong-code@example.test"}, {[] { return QString("000000"); }});
  QCOMPARE(run.code, 1);
  QVERIFY2(run.err.contains(en.errorInvalidCode()), qPrintable(run.err));
  QVERIFY2(run.err.endsWith("kestrune: " + en.noCodeEntered() + "\n"), qPrintable(run.err));

  run = kestrune(home, {"login", email}, {[&] { return codeFromLog(email); }});
  QCOMPARE(run.code, 0);
  QVERIFY2(run.err.contains(en.codeSent(email)), qPrintable(run.err));
  QCOMPARE(run.out, en.signedInAs(email) + "\n");
  run = kestrune(home, {"trial", "DE"});
  QCOMPARE(run.code, 0);
  QVERIFY2(run.out.startsWith(en.trial() + " · "), qPrintable(run.out));

  // Without the VPN service: one line and service trouble.
  run = kestrune(home, {"connect", "Frankfurt"}, {},
                 {"KESTRUNE_VPN_ADDRESS=" + dir_.path() + "/no-service.sock"});
  QCOMPARE(run.code, 3);
  QCOMPARE(run.err, "kestrune: " + en.vpnServiceTitle() + "\n");

  run = kestrune(home, {"locations"});
  QCOMPARE(run.code, 0);
  QVERIFY2(run.out.contains("* DE|Frankfurt\tFrankfurt\n"), qPrintable(run.out));
  QVERIFY2(run.out.contains("  AM|Yerevan\tYerevan\n"), qPrintable(run.out));

  run = kestrune(home, {"connect"});
  QCOMPARE(run.code, 0);
  QCOMPARE(run.out, en.statusConnected() + " · Frankfurt\n");

  run = kestrune(home, {"status", "--json"});
  QCOMPARE(run.code, 0);
  QJsonObject connection = fromJson(run.out)["connection"].toObject();
  QCOMPARE(connection["state"].toString(), QString("connected"));
  QCOMPARE(connection["location"].toString(), QString("DE|Frankfurt"));
  QVERIFY(!connection["since"].toString().isEmpty());
  const double downBefore = connection["traffic"].toObject()["down"].toDouble(-1);
  QVERIFY2(downBefore >= 0, qPrintable(run.out));

  int rc = -1;
  QByteArray got = programs_.exec(
      client_->Name(),
      {"curl", "-sS", "--max-time", "30", QString("http://%1/page.txt").arg(kTarget)}, &rc);
  QCOMPARE(rc, 0);
  QVERIFY(got == page_);
  run = kestrune(home, {"status", "--json"});
  QCOMPARE(run.code, 0);
  connection = fromJson(run.out)["connection"].toObject();
  QCOMPARE(connection["state"].toString(), QString("connected"));
  const double downAfter = connection["traffic"].toObject()["down"].toDouble(-1);
  QVERIFY2(downAfter >= downBefore + page_.size(),
           qPrintable(QString("down %1 → %2").arg(downBefore).arg(downAfter)));
  run = kestrune(home, {"status"});
  QCOMPARE(run.code, 0);
  QVERIFY2(run.out.contains(en.statusConnected() + " · Frankfurt\n" + en.uploadLabel() + " "),
           qPrintable(run.out));

  run = kestrune(home, {"disconnect"});
  QCOMPARE(run.code, 0);
  QCOMPARE(run.out, en.statusDisconnected() + "\n");
  programs_.exec(client_->Name(), {"ip", "link", "show", "Kestrune"}, &rc);
  QVERIFY2(rc != 0, "the adapter is still there");
  run = kestrune(home, {"status", "--json"});
  QCOMPARE(fromJson(run.out)["connection"].toObject()["state"].toString(), QString("disconnected"));
  QVERIFY(fromJson(run.out)["connection"].toObject()["traffic"].isNull());

  run = kestrune(home, {"logout"});
  QCOMPARE(run.code, 0);
  run = kestrune(home, {"status"});
  QCOMPARE(run.code, 1);
}

}  // namespace kestrune

QTEST_GUILESS_MAIN(kestrune::VpnNetnsTest)
