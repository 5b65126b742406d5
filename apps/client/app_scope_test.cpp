// The container as QML sees it: the AppScope singleton, bindings that follow the controllers,
// and operations that resolve to outcomes.
#include "app_scope.h"

#include <QDeadlineTimer>
#include <QQmlComponent>
#include <QTemporaryDir>
#include <QTest>

#include "app_scope_test.h"
#include "http_double.h"
#include "test_support.h"
#include "vpn/service_vpn_engine.h"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// The only scripted reply is a `disconnected` state, so these tests need no tunnel.
constexpr const char* kBridgeScript =
    R"({"default":{"send":["{\"id\":$ID,\"result\":{\"state\":\"disconnected\"}}"]}})";

// The properties are bindings, so a test reads them to see whether a controller's change reached
// QML. The functions return before their work is done; the result lands in `outcome`, which the
// tests poll.
constexpr const char* kScreen = R"(
import QtQuick
import Kestrune.App
import Kestrune.L10n
QtObject {
  property string language: AppScope.language
  property string title: L10n.checkTitle
  property string status: AppScope.session.status
  property string mode: AppScope.appearance.mode
  property bool seen: AppScope.onboarding.seen
  property var outcome: null
  function chooseDark() { AppScope.appearance.chooseAsync("dark").then(r => { outcome = r }) }
  function refresh() { AppScope.session.refreshAsync().then(r => { outcome = r }) }
  function invite() { AppScope.referralAsync().then(r => { outcome = r }) }
  function check() { AppScope.runCheckAsync().then(r => { outcome = r }) }
}
)";

// A container over memory, an unreachable API and the scripted stand-in bridge.
struct Rig {
  // Members are destroyed in reverse order: the QML engine goes before the Services it points to,
  // and the directory with the script goes last.
  QTemporaryDir dir;
  QHash<QString, QString> stored;
  std::unique_ptr<Services> services;
  QQmlEngine engine;

  Rig() {
    writeFile(dir.path() + "/script.json", kBridgeScript);
    ServiceParts parts;
    parts.config = [] {
      AppConfig c;
      // A closed loopback port makes API calls fail with NETWORK without leaving the machine.
      c.apiBaseUris = {QUrl("https://127.0.0.1:" + QString::number(closedPort()))};
      c.siteUri = QUrl("https://site.test");
      return c;
    };
    parts.store = [] { return std::make_unique<MemoryKeyValueStore>(); };
    parts.describeDevice = [] { return DeviceInfo{}; };
    QString script = dir.path() + "/script.json", record = dir.path() + "/record.txt";
    // The paths are captured by value because the inner launcher can run after this constructor's
    // locals are gone.
    parts.engine = [script, record] {
      return std::make_unique<ServiceVpnEngine>([script, record] {
        return launchProcess(KESTRUNE_FAKE_BRIDGE, {script, record});
      });
    };
    parts.geoData = [this] { return std::make_unique<GeoData>(dir.path() + "/assets"); };
    parts.openUrl = [](const QUrl&) { return true; };
    parts.deviceLanguages = [] { return QStringList{"it-IT", "ru-RU"}; };
    // create() is a task; waitTask runs it to its end, so the engine receives a finished
    // container.
    services = waitTask(Services::create(std::move(parts)));
    AppScope::install(engine, *services);
  }
  ~Rig() {
    // Lets the work begun at start-up finish before the members it uses go away. qWait keeps the
    // event loop turning meanwhile, and the 5 s limit stops a stuck task from hanging the run.
    QDeadlineTimer deadline(5000);
    while (!(services->startupCheck().isDone() && services->vpn().ready().isDone()) &&
           !deadline.hasExpired()) {
      QTest::qWait(5);
    }
  }
  // Compiles kScreen from memory. Bad QML gives a null pointer and a logged error, so callers
  // check the result before using it.
  std::unique_ptr<QObject> screen() {
    QQmlComponent component(&engine);
    component.setData(kScreen, QUrl("qrc:/test/Screen.qml"));
    std::unique_ptr<QObject> object(component.create());
    if (!object) qWarning("%s", qPrintable(component.errorString()));
    return object;
  }
};

}  // namespace

void AppScopeTest::screensReachTheOneContainer() {
  Rig rig;
  std::unique_ptr<QObject> screen = rig.screen();
  QVERIFY(screen);
  QCOMPARE(&AppScope::of(screen.get()), rig.services.get());
  // The binding shows `loading` until init() has looked for a stored session; the fresh memory
  // store has none.
  QCOMPARE(screen->property("status").toString(), "loading");
  waitTask(rig.services->session().init());
  QCOMPARE(screen->property("status").toString(), "signedOut");
  waitTask(rig.services->onboarding().markSeen());
  QVERIFY(screen->property("seen").toBool());
  // The device speaks Italian, then Russian: Russian texts until the user picks German.
  QCOMPARE(screen->property("language").toString(), "ru");
  // The expected text is looked up, not spelled out, so rewording a translation does not break the
  // test.
  QCOMPARE(screen->property("title").toString(), lookupAppLocalizations(u"ru")->checkTitle());
  waitTask(rig.services->locale().choose(QString("de")));
  QCOMPARE(screen->property("language").toString(), "de");
  QCOMPARE(screen->property("title").toString(), lookupAppLocalizations(u"de")->checkTitle());
  // An empty choice returns to the device's list: it-IT finds no texts, ru-RU gives `ru`.
  waitTask(rig.services->locale().choose(std::nullopt));
  QCOMPARE(screen->property("language").toString(), "ru");

  // The engine keeps its container: the same one again is fine, another one is refused.
  AppScope::install(rig.engine, *rig.services);
  // This Rig installs its Services in its own engine; what must fail is putting them into the
  // first one.
  Rig other;
  QVERIFY_THROWS_EXCEPTION(std::logic_error, AppScope::install(rig.engine, *other.services));
  QCOMPARE(&AppScope::of(&rig.engine), rig.services.get());
  QQmlEngine bare;
  QVERIFY_THROWS_EXCEPTION(std::logic_error, AppScope::of(&bare));
}

void AppScopeTest::operationsResolveToOutcomes() {
  Rig rig;
  std::unique_ptr<QObject> screen = rig.screen();
  QVERIFY(screen);
  QMetaObject::invokeMethod(screen.get(), "chooseDark");
  // `outcome` starts as a QML null, which can read as a valid variant, so both conditions are
  // tested.
  QTRY_VERIFY(screen->property("outcome").isValid() && !screen->property("outcome").isNull());
  QVariantMap ok = screen->property("outcome").toMap();
  QCOMPARE(ok.value("ok").toBool(), true);
  QCOMPARE(screen->property("mode").toString(), "dark");

  // The old outcome must be cleared, or the next wait would end at once on it.
  screen->setProperty("outcome", QVariant());
  QMetaObject::invokeMethod(screen.get(), "refresh");  // the API is unreachable
  // The key `ok` is present in successes and failures alike, so the wait ends either way and the
  // value is compared afterwards.
  QTRY_VERIFY(screen->property("outcome").toMap().contains("ok"));
  QVariantMap failed = screen->property("outcome").toMap();
  QCOMPARE(failed.value("ok").toBool(), false);
  QCOMPARE(failed.value("code").toString(), "NETWORK");
  QCOMPARE(failed.value("message").toString(), lookupAppLocalizations(u"ru")->errorNetwork());

  screen->setProperty("outcome", QVariant());
  QMetaObject::invokeMethod(screen.get(), "invite");
  QTRY_VERIFY(screen->property("outcome").toMap().contains("ok"));
  QCOMPARE(screen->property("outcome").toMap().value("code").toString(), "NETWORK");

  // A check that cannot reach the service still ends, with what it found.
  screen->setProperty("outcome", QVariant());
  QMetaObject::invokeMethod(screen.get(), "check");
  QTRY_VERIFY(screen->property("outcome").toMap().contains("ok"));
  QVariantMap check = screen->property("outcome").toMap();
  // `ok` tells that the check ran to its end; what it found is one level down, in `value`.
  QVERIFY(check.value("ok").toBool());
  QVariantMap found = check.value("value").toMap();
  QCOMPARE(found.value("serviceOk").toBool(), false);
  QCOMPARE(found.value("advice").toString(), "noService");
  // Null means that no server was checked, which differs from an empty list of checks.
  QVERIFY(found.value("checks").isNull());
}

// The screen is a plain QtObject without a window, so a core application is enough.
QTEST_GUILESS_MAIN(AppScopeTest)
