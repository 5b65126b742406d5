/*
 * Starts the whole app against a sandbox process and lets a test find items, send keys and clicks,
 * and run script in its window. The constructor puts together the app's parts, with a store in
 * memory and a fake bridge, and blocks until the app has started. After that a test acts through
 * the window and checks the outcome there, in the store or in the list of opened addresses.
 * Clients for other devices talk to the same sandbox, even before the app exists.
 */
#include "account_rig.h"

#include <QQmlComponent>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>

#include "test_support.h"
#include "vpn/service_vpn_engine.h"
#include "window_driver.h"

namespace kestrune::testing {
namespace {

constexpr const char* kBridgeScript =
    R"({"default":{"send":["{\"id\":$ID,\"result\":{\"state\":\"disconnected\"}}"]}})";

// Searches depth first through the visual children. A hidden item of that name is passed over, so
// a test can expect null once something has closed.
QQuickItem* findIn(QQuickItem* item, const QString& name) {
  if (!item) return nullptr;
  if (item->objectName() == name && item->isVisible()) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = findIn(child, name)) return found;
  }
  return nullptr;
}

DeviceIdentity device(const QString& id) {
  DeviceIdentity d;
  d.deviceId = id;
  d.platform = "windows";
  d.osVersion = "11";
  d.model = "Desk " + id;
  return d;
}

}  // namespace

AccountRig::AccountRig(Options options) : sandbox(options.sandboxArguments) {
  writeFile(dir.path() + "/script.json", kBridgeScript);
  ServiceParts parts;
  QUrl base = sandbox.baseUrl();
  QList<QSslCertificate> ca = sandbox.caCertificates();
  parts.config = [base, ca] {
    AppConfig c;
    c.apiBaseUris = {base};
    // Differs from the sandbox's address, so a test can tell that a page was opened on the site.
    c.siteUri = QUrl("https://site.test");
    c.extraCaCertificates = ca;
    return c;
  };
  auto memory = std::make_unique<MemoryKeyValueStore>();
  // The sandbox already serves here but the window does not exist, so prepare may use client and
  // signInByTelegram only. Its result replaces the stored defaults, "intro_seen" included.
  memory->values = options.prepare ? options.prepare(*this) : options.stored;
  store = memory.get();
  // Captures a local by reference, which holds because startApp is awaited before the constructor
  // ends. The store is moved out, so this factory can supply it once.
  parts.store = [&memory]() -> std::unique_ptr<KeyValueStore> { return std::move(memory); };
  parts.describeDevice = [] { return DeviceInfo{QString("11"), QString("Test desk")}; };
  QString script = dir.path() + "/script.json", record = dir.path() + "/record.txt";
  parts.engine = [script, record] {
    return std::make_unique<ServiceVpnEngine>(
        [script, record] { return launchProcess(KESTRUNE_FAKE_BRIDGE, {script, record}); });
  };
  parts.geoData = [this] { return std::make_unique<GeoData>(dir.path() + "/assets"); };
  parts.openUrl = [this](const QUrl& url) {
    opened.append(url);
    return true;
  };
  parts.deviceLanguages = [] { return QStringList{"en"}; };
  parts.apiTimeout = std::chrono::seconds(5);
  app = waitTask(startApp(engine, std::move(parts)));
  app.window->show();
  if (!QTest::qWaitForWindowExposed(app.window.get())) qWarning("the window was not exposed");
}

AccountRig::~AccountRig() = default;

QString AccountRig::screenKey() const { return window()->property("screenKey").toString(); }

QQuickItem* AccountRig::currentScreen() const {
  return window()->property("currentScreen").value<QQuickItem*>();
}

QQuickItem* AccountRig::find(const QString& objectName) const {
  return findIn(window()->contentItem(), objectName);
}

QVariant AccountRig::run(const QString& code) {
  // The code becomes the body of a function, so it may hold several statements and needs a return
  // to give a value. Code that does not compile gives a warning and an invalid QVariant.
  auto* component = new QQmlComponent(&engine, window());
  component->setData(("import QtQuick\nimport Kestrune.Design\nimport Kestrune.Screens\n"
                      "QtObject { property var app; function run() { " + code + " } }")
                         .toUtf8(),
                     QUrl("qrc:/test/Run.qml"));
  QObject* runner = component->create();
  if (!runner) {
    qWarning("%s", qPrintable(component->errorString()));
    return {};
  }
  runner->setParent(window());
  runner->setProperty("app", QVariant::fromValue<QObject*>(window()));
  QVariant result;
  QMetaObject::invokeMethod(runner, "run", Q_RETURN_ARG(QVariant, result));
  return result;
}

void AccountRig::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QTest::keyClick(window(), key, modifiers);
}

void AccountRig::type(const QString& text) {
  // The keys go to whichever item has the focus, so a field must be focused first. Only Latin-1
  // text can be typed this way.
  for (QChar c : text) QTest::keyClick(window(), c.toLatin1());
}

QPointF AccountRig::settledCentre(QQuickItem* item) {
  return demo::settledCentre(*window(), item);
}

void AccountRig::click(QQuickItem* item) {
  if (!item) {
    qWarning("click: no item");
    return;
  }
  QTest::mouseClick(window(), Qt::LeftButton, {}, settledCentre(item).toPoint());
}

std::unique_ptr<ApiClient> AccountRig::client(const QString& deviceId) {
  return std::make_unique<ApiClient>(QList<QUrl>{sandbox.baseUrl()}, device(deviceId),
                                     sandbox.caCertificates(), std::chrono::seconds(5));
}

void AccountRig::signInByTelegram(ApiClient& api, const QString& email) {
  // The qualified name picks the free function; without it the call would find this member.
  testing::signInByTelegram(sandbox, api, email);
}

}  // namespace kestrune::testing
