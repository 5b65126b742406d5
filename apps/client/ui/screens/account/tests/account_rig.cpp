#include "account_rig.h"

#include <QQmlComponent>
#include <QQmlProperty>
#include <QQuickItem>
#include <QtQuickTest/quicktest.h>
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

namespace {

// The opacity the item is drawn with: 0 before an entrance, changing during one.
qreal shownOpacity(QQuickItem* item) {
  qreal opacity = 1;
  for (QQuickItem* p = item; p; p = p->parentItem()) opacity *= p->opacity();
  return opacity;
}

// Scrolls each enclosing Flickable (ListView included) so that the item lies inside it; true
// when nothing had to move and no list is moving.
bool scrollIntoView(QQuickItem* item) {
  bool inView = true;
  for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
    if (!p->inherits("QQuickFlickable")) continue;
    if (p->property("moving").toBool() || p->property("flicking").toBool()) {
      inView = false;
      continue;
    }
    auto* content = p->property("contentItem").value<QQuickItem*>();
    const qreal y = item->mapToItem(content, QPointF(0, 0)).y();
    const qreal top = p->property("contentY").toReal(), height = p->height();
    if (y >= top && y + item->height() <= top + height) continue;
    const qreal lowest = p->property("originY").toReal();
    const qreal highest =
        std::max(lowest, lowest + p->property("contentHeight").toReal() - height);
    const qreal wanted = std::clamp<qreal>(y - height / 3, lowest, highest);
    inView = false;
    if (wanted != top) p->setProperty("contentY", wanted);
  }
  return inView;
}

// A StackView swallows every press while a page slides in or out, and the page's own items
// may be at rest well before the slide ends.
bool inPageTransition(QQuickItem* item) {
  for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
    if (p->inherits("QQuickStackView") && p->property("busy").toBool()) return true;
  }
  return false;
}

// The item a press at `point` (scene coordinates) reaches first: the topmost visible, enabled
// one under it that takes mouse buttons, inside every clipping parent.
QQuickItem* itemAt(QQuickItem* root, QPointF point) {
  if (!root->isVisible() || !root->isEnabled()) return nullptr;
  const QPointF local = root->mapFromScene(point);
  if (root->clip() && !root->contains(local)) return nullptr;
  QList<QQuickItem*> children = root->childItems();
  std::stable_sort(children.begin(), children.end(),
                   [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (QQuickItem* hit = itemAt(*it, point)) return hit;
  }
  if (root->acceptedMouseButtons() & Qt::LeftButton && root->contains(local)) return root;
  return nullptr;
}

}  // namespace

QPointF AccountRig::settledCentre(QQuickItem* item) {
  // Ready when the item is shown, laid out, scrolled into view, no page transition is under
  // way, and the item is in the same place at the same opacity for three looks in a row (more
  // than one animation frame): a page still filling in moves what lies below the new rows, and
  // an entrance moves and fades its content.
  QPointF last(-1, -1), centre;
  qreal lastOpacity = -1;
  int still = 0;
  auto ready = [&] {
    if (!item->isVisible() || item->width() <= 0 || item->height() <= 0) return false;
    if (QQuickTest::qIsPolishScheduled(window()) || inPageTransition(item)) return false;
    const qreal opacity = shownOpacity(item);
    if (opacity <= 0 || !scrollIntoView(item)) return false;
    centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    if (!QRectF(QPointF(0, 0), window()->size()).contains(centre)) return false;
    // Nothing lies over it there (a sheet, a dialog's shade, a bar).
    QQuickItem* hit = itemAt(window()->contentItem(), centre);
    return hit && (hit == item || item->isAncestorOf(hit) || hit->isAncestorOf(item));
  };
  auto settled = [&] {
    const int before = still;
    if (!ready()) {
      last = QPointF(-1, -1);
      return false;
    }
    const qreal opacity = shownOpacity(item);
    still = centre == last && opacity == lastOpacity ? before + 1 : 0;
    last = centre;
    lastOpacity = opacity;
    return still >= 3;
  };
  if (!QTest::qWaitFor(settled, 5000)) {
    qWarning("click: %s did not come to rest in view", qPrintable(item->objectName()));
  }
  return centre;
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
  TelegramLogin login = waitTask(api.startTelegram());
  sandbox.command(("grant-telegram " + email).toUtf8());
  sandbox.waitForLog(QRegularExpression("confirmed for " + QRegularExpression::escape(email)));
  api.token = waitTask(api.checkTelegram(login.secret))->sessionToken;
}

}  // namespace kestrune::testing
