#include "account_rig.h"

#include <QQmlComponent>
#include <QQmlProperty>
#include <QTest>
#include <algorithm>

#include "test_support.h"
#include "vpn/service_vpn_engine.h"

namespace kestrune::testing {
namespace {

constexpr const char* kBridgeScript =
    R"({"default":{"send":["{\"id\":$ID,\"result\":{\"state\":\"disconnected\"}}"]}})";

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
    c.siteUri = QUrl("https://site.test");
    c.extraCaCertificates = ca;
    return c;
  };
  auto memory = std::make_unique<MemoryKeyValueStore>();
  memory->values = options.prepare ? options.prepare(*this) : options.stored;
  store = memory.get();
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
  for (QChar c : text) QTest::keyClick(window(), c.toLatin1());
}

void AccountRig::click(QQuickItem* item) {
  if (!item) {
    qWarning("click: no item");
    return;
  }
  auto centreOf = [item] { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)); };
  // An entering item (or one whose page is still filling) moves for a moment: wait until it
  // holds still.
  auto waitStill = [&] {
    QPointF last = centreOf();
    for (int still = 0, round = 0; still < 3 && round < 100; ++round) {
      QTest::qWait(30);
      QPointF now = centreOf();
      still = now == last ? still + 1 : 0;
      last = now;
    }
  };
  waitStill();
  // Below the fold: the list scrolls it into view first.
  for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
    if (!p->inherits("QQuickFlickable")) continue;
    auto* content = p->property("contentItem").value<QQuickItem*>();
    qreal y = item->mapToItem(content, QPointF(0, 0)).y();
    qreal top = p->property("contentY").toReal(), height = p->height();
    qreal limit = std::max<qreal>(0, p->property("contentHeight").toReal() - height);
    if (y < top || y + item->height() > top + height) {
      p->setProperty("contentY", std::clamp<qreal>(y - height / 3, 0, limit));
      waitStill();
    }
    break;
  }
  QPointF centre = centreOf();
  QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
}

std::unique_ptr<ApiClient> AccountRig::client(const QString& deviceId) {
  return std::make_unique<ApiClient>(QList<QUrl>{sandbox.baseUrl()}, device(deviceId),
                                     sandbox.caCertificates(), std::chrono::seconds(5));
}

void AccountRig::signInByTelegram(ApiClient& api, const QString& email) {
  TelegramLogin login = waitTask(api.startTelegram());
  sandbox.command(("grant-telegram " + email).toUtf8());
  sandbox.waitForLog(QRegularExpression("confirmed for " + QRegularExpression::escape(email)));
  api.token = waitTask(api.checkTelegram(login.secret))->sessionToken;
}

}  // namespace kestrune::testing
