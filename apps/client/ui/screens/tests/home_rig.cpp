/*
 * Runs the real screens and service container against scripted ends: FakeProvider answers the API
 * from its fields, ControlledEngine plays the service and DroppingServer cuts connections off. The
 * JSON builders make the bodies that a test puts into those fields. ScreenRig creates the
 * container, installs it in a QML engine, loads a root window and pushes the chosen page. A test
 * then looks items up with find and presses them with click, and the rig's destructor lets running
 * operations end before it destroys the window.
 */
#include "home_rig.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QQmlComponent>
#include <QQmlProperty>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>

#include "app_scope.h"
#include "design_engine.h"
#include "device_identity.h"
#include "sandbox_process.h"
#include "test_support.h"

namespace kestrune::testing {
namespace {

// Converted to UTC first, so the text ends in Z and names the same moment in whatever time zone
// the test runs.
QByteArray iso(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs).toUtf8(); }

// The window stays hidden until the constructor has pushed a page. The push is Immediate, so the
// page is in place without a transition, and top() finds the StackView by its objectName.
constexpr const char* kRoot = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Design
import Kestrune.Screens

ApplicationWindow {
    id: root
    width: 460
    height: 820
    visible: false
    color: Theme.pageBackground
    readonly property alias navigator: navigator
    StackView {
        id: navigator
        objectName: "navigator"
        anchors.fill: parent
        focus: true
    }
    Component { id: home; HomeScreen {} }
    Component { id: check; CheckScreen {} }
    function start(page) { navigator.push(page === "CheckScreen" ? check : home, {}, StackView.Immediate) }
}
)";

}  // namespace

FakeProvider::FakeProvider()
    : http([this](const HttpDouble::Request& r) -> HttpDouble::Reply {
        // The prefix is cut by its length and the query dropped, so "/v1/app/servers?x=1" becomes
        // "servers". The trace address lies outside that prefix, which is why its test looks at
        // r.target instead.
        QByteArray path = r.target.mid(QByteArray("/v1/app/").size());
        int query = path.indexOf('?');
        if (query >= 0) path.truncate(query);
        if (r.target.startsWith("/cdn-cgi/trace")) {
          return {200, "fl=1\nip=198.51.100.7\nloc=DE\n", "text/plain"};
        }
        if (path == "me") {
          if (me.isEmpty()) return {503, R"({"code":"UNAVAILABLE","message":"down"})"};
          return {200, me};
        }
        if (path == "servers") {
          if (!serversError.isEmpty()) return {403, serversError};
          return {200, servers};
        }
        if (path == "countries") return {200, countries};
        if (path == "trial" && r.method == "POST") {
          if (!trialError.isEmpty()) return {409, trialError};
          // A successful start replaces the account record, so the next request for "me" shows the
          // trial. Set trialMe beforehand: left empty, it makes "me" answer 503.
          me = trialMe;
          return {200, R"({"expiresAt":")" + iso(QDateTime::currentDateTime().addDays(3)) +
                           R"(","kind":"TRIAL","active":true,"country":"DE"})"};
        }
        if (path == "devices") return {200, devices};
        if (path.startsWith("devices/") && r.method == "DELETE") {
          if (!removeError.isEmpty()) return {500, removeError};
          // 8 is the length of "devices/". An id that is not in the list changes nothing and still
          // gets 200 with the list. The devices field must hold valid JSON by now, since parse
          // throws on empty text.
          QByteArray id = path.mid(8);
          auto doc = nlohmann::json::parse(devices.toStdString());
          auto& list = doc["devices"];
          for (auto it = list.begin(); it != list.end(); ++it) {
            if ((*it)["id"] == id.toStdString()) {
              // Erasing invalidates the iterator, so the loop has to end here.
              list.erase(it);
              break;
            }
          }
          devices = QByteArray::fromStdString(doc.dump());
          return {200, devices};
        }
        if (path == "reports" && r.method == "POST") {
          reports.append(r.body);
          return {200, "{}"};
        }
        // Known paths with another method end here too, such as a GET of "trial".
        return {404, R"({"code":"NOT_FOUND","message":"no such path"})"};
      }) {
  countries = countriesJson();
}

QUrl FakeProvider::baseUrl() const { return QUrl(QString::fromLatin1(http.baseUrl())); }

// The active flag is written as given and not worked out from the date, so a test can combine the
// two freely. A kind other than "paid" becomes TRIAL.
QByteArray accountJson(const QString& kind, bool active, double daysLeft, bool trialAvailable) {
  // Days may be fractions or negative: 0.5 gives 43,200,000 ms from now, and -1 an end date of
  // yesterday.
  QDateTime end = QDateTime::currentDateTime().addMSecs(qint64(daysLeft * 86'400'000));
  return R"({"email":"ann@example.test","telegram":false,"country":"DE","language":"en",)"
         R"("trialAvailable":)" +
         QByteArray(trialAvailable ? "true" : "false") + R"(,"subscription":{"expiresAt":")" +
         iso(end) + R"(","kind":")" + (kind == "paid" ? "PAID" : "TRIAL") + R"(","active":)" +
         (active ? "true" : "false") + R"(,"country":"DE"}})";
}

// The subscription key is left out altogether, not written as null.
QByteArray noAccessAccountJson(bool trialAvailable) {
  return R"({"email":"ann@example.test","telegram":false,"country":"AM","language":"en",)"
         R"("trialAvailable":)" +
         QByteArray(trialAvailable ? "true" : "false") + "}";
}

// Servers get the ids s0, s1 and so on in list order. The address is loopback, so the port alone
// decides which local listener a location reaches. The user id ends in n % 10 to keep its length,
// and therefore repeats after ten locations.
QByteArray serversJson(const QList<TestLocation>& locations, const QStringList& direct) {
  nlohmann::json servers = nlohmann::json::array();
  int n = 0;
  for (const TestLocation& l : locations) {
    nlohmann::json stream = {{"network", l.protocol == "xhttp" ? "xhttp" : "tcp"},
                             {"security", l.tls ? "reality" : "none"},
                             {"realitySettings",
                              {{"serverName", "www.example.test"},
                               {"fingerprint", "chrome"},
                               {"publicKey", "k"},
                               {"shortId", "ab"}}}};
    // Without TLS the security is "none", and the settings that belong to "reality" go with it.
    if (!l.tls) stream.erase("realitySettings");
    servers.push_back(
        {{"id", "s" + std::to_string(n)},
         {"name", l.name.toStdString()},
         {"countryCode", l.countryCode.toStdString()},
         {"protocol", l.protocol.toStdString()},
         {"outbound",
          {{"protocol", "vless"},
           {"settings",
            {{"vnext",
              {{{"address", "127.0.0.1"},
                {"port", l.port},
                {"users", {{{"id", "6f1d2c1e-0000-4000-8000-00000000000" + std::to_string(n % 10)},
                            {"encryption", "none"}}}}}}}}},
           {"streamSettings", stream}}}});
    ++n;
  }
  nlohmann::json rules = nlohmann::json::array();
  for (const QString& r : direct) rules.push_back(r.toStdString());
  return QByteArray::fromStdString(
      nlohmann::json{{"expiresAt", iso(QDateTime::currentDateTime().addDays(30)).toStdString()},
                     {"directRouting", rules},
                     {"servers", servers},
                     {"comingSoon", nlohmann::json::array()}}
          .dump());
}

QByteArray countriesJson() {
  return R"([{"code":"AM","flag":"am","names":{"en":"Armenia","ru":"Армения","hy":"Հայաստան"},"trialDays":5,"featured":true},)"
         R"({"code":"DE","flag":"de","names":{"en":"Germany","ru":"Германия","hy":"Գերմանիա"},"trialDays":3,"featured":false},)"
         R"({"code":"RU","flag":"ru","names":{"en":"Russia","ru":"Россия","hy":"Ռուսաստան"},"trialDays":7,"featured":true}])";
}

// The limit and the count are independent, so a test can build a full list (3 of 3) or one with
// room (3 and 1). The day follows a fixed 0, so count must stay at 9 or below: i = 8 gives
// 2026-11-09.
QByteArray devicesJson(int limit, int count) {
  nlohmann::json list = nlohmann::json::array();
  const char* models[] = {"Desktop PC", "Work laptop", "Pixel 8", "iPad"};
  for (int i = 0; i < count; ++i) {
    list.push_back({{"id", "d" + std::to_string(i)},
                    {"platform", i % 2 ? "android" : "windows"},
                    {"model", models[i % 4]},
                    {"addedAt", "2026-11-0" + std::to_string(i + 1) + "T10:00:00Z"},
                    {"current", false}});
  }
  return QByteArray::fromStdString(nlohmann::json{{"limit", limit}, {"devices", list}}.dump());
}

DroppingServer::DroppingServer() {
  // Port 0 lets the system choose a free port, which port() then reports. Connections are dropped
  // from the event loop, so it must be running while a test waits for the failure.
  server.listen(QHostAddress::LocalHost, 0);
  QObject::connect(&server, &QTcpServer::newConnection, [this] {
    while (QTcpSocket* s = server.nextPendingConnection()) s->abort();
  });
}

QString sandboxAccount(SandboxProcess& sandbox, const QString& email, bool withTrial) {
  DeviceIdentity id;
  id.deviceId = DeviceIdentity::newDeviceId();
  id.platform = "linux";
  ApiClient client({sandbox.baseUrl()}, id, sandbox.caCertificates());
  waitTask(client.requestCode(email, "en"));
  // The address is escaped because its dots would otherwise match any character in the log.
  QString code = sandbox.waitForLog(
      QRegularExpression("code for " + QRegularExpression::escape(email) + ": (\\d{6})"));
  // The token is set on the client before startTrial, so that the trial belongs to the account
  // just signed in.
  client.token = waitTask(client.verifyCode(email, code, "en")).sessionToken;
  if (withTrial) waitTask(client.startTrial("DE", "en"));
  return client.token.value_or(QString());
}

ScreenRig::ScreenRig(Options options) {
  // Written before the container is created, because the GeoData made below is given this assets
  // directory.
  writeFile(dir.path() + "/assets/geoip-private.dat", QByteArray(64, 'i'));
  ServiceParts parts;
  QUrl trace = options.traceUrl.isValid() ? options.traceUrl
                                          : options.api.resolved(QUrl("/cdn-cgi/trace"));
  parts.config = [options, trace] {
    AppConfig c;
    c.apiBaseUris = {options.api};
    c.siteUri = QUrl("https://site.test");
    c.traceUrl = trace;
    c.extraCaCertificates = options.ca;
    return c;
  };
  QHash<QString, QString> stored = options.stored;
  // A value the test stored itself wins, so a stored "1" keeps auto-connect on even with
  // autoConnectOff at its default.
  if (options.autoConnectOff && !stored.contains("auto_connect")) stored["auto_connect"] = "0";
  parts.store = [stored]() -> std::unique_ptr<KeyValueStore> {
    auto store = std::make_unique<MemoryKeyValueStore>();
    store->values = stored;
    return store;
  };
  parts.describeDevice = [] { return DeviceInfo{}; };
  VpnStatus status = options.status;
  parts.engine = [this, status]() -> std::unique_ptr<VpnEngine> {
    auto e = std::make_unique<ControlledEngine>();
    e->currentStatus = status;
    // The raw pointer is taken before ownership passes on, so a test can steer the very engine
    // that the container uses.
    engine = e.get();
    return e;
  };
  QString out = dir.path() + "/lists";
  parts.geoData = [this, out] {
    return std::make_unique<GeoData>(dir.path() + "/assets", [out] { return out; });
  };
  // Addresses are recorded instead of opened, and true reports success to the caller.
  parts.openUrl = [this](const QUrl& url) {
    opened.append(url);
    return true;
  };
  parts.deviceLanguages = [] { return QStringList{"en"}; };
  services = waitTask(Services::create(std::move(parts)));
  services->latency().probeTimeout = std::chrono::milliseconds(500);
  // Awaited before a page exists, so the first page is built on a session that has finished
  // starting.
  waitTask(services->session().init());
  ui::installDesign(*qml);
  // Must come before the root is created: the screens' objects look the services up through
  // AppScope.
  AppScope::install(*qml, *services);

  QQmlComponent component(qml.get());
  component.setData(kRoot, QUrl("qrc:/screens-test/Root.qml"));
  std::unique_ptr<QObject> root(component.create());
  window.reset(qobject_cast<QQuickWindow*>(root.get()));
  if (!window) qFatal("the test root did not load: %s", qPrintable(component.errorString()));
  // The window pointer already owns this object, so letting go here keeps it from being deleted
  // twice.
  root.release();
  // An untyped QML function takes its argument as a QVariant, and invokeMethod needs that exact
  // type to find it. A page name other than "CheckScreen" opens the home screen.
  QMetaObject::invokeMethod(window.get(), "start", Q_ARG(QVariant, options.page));
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) qWarning("the window was not exposed");
}

ScreenRig::~ScreenRig() {
  // Operations still under way end before the container goes.
  QDeadlineTimer deadline(8000);
  // qWait keeps the event loop turning, which these operations need in order to finish. After 8
  // seconds the teardown goes on regardless.
  while ((!services->vpn().ready().isDone() || services->vpn().busy() ||
          services->latency().measuring()) &&
         !deadline.hasExpired()) {
    QTest::qWait(5);
  }
  // The window goes while the engine and the services that its items use still exist.
  window.reset();
  // A page that was closed may have left a check or a request running, and it resumes when its
  // answer comes, in a later test: the container and the engine stay (the process ends them).
  services.release();
  qml.release();
}

QQuickItem* ScreenRig::top() const {
  QObject* nav = window->findChild<QObject*>("navigator");
  return QQmlProperty::read(nav, "currentItem").value<QQuickItem*>();
}

QQuickItem* ScreenRig::page() const { return top(); }

namespace {

// Searches the visual tree (items of loaders, repeaters and switchers included), then the
// object tree (the contents of popups).
QQuickItem* findItem(QQuickItem* item, const QString& objectName) {
  if (!item) return nullptr;
  if (item->objectName() == objectName) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = findItem(child, objectName)) return found;
  }
  return nullptr;
}

}  // namespace

// Looks at the current page and not at others in the navigator. The first match in depth-first
// order wins, so a name used twice gives the earlier item.
QQuickItem* ScreenRig::find(const QString& objectName) const {
  QQuickItem* p = top();
  if (QQuickItem* found = findItem(p, objectName)) return found;
  return p ? p->findChild<QQuickItem*>(objectName) : nullptr;
}

// Searches the object tree under the whole window, and can return objects that are not visual
// items.
QObject* ScreenRig::findObject(const QString& objectName) const {
  return window->findChild<QObject*>(objectName);
}

void click(QQuickWindow* window, QQuickItem* item) {
  if (!item) {
    // qFail records the failure but does not leave the function, so the return is needed.
    QTest::qFail("no item to click", __FILE__, __LINE__);
    return;
  }
  // Scrolls the page so the item is in view, as a person would.
  for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
    // Compared by class name because the type is private to Qt; list views inherit from it and
    // match too. The walk goes on outwards, so nested scrolling areas are each adjusted.
    if (!p->inherits("QQuickFlickable")) continue;
    if (p->property("contentHeight").toReal() <= p->height()) continue;
    QQuickItem* content = p->property("contentItem").value<QQuickItem*>();
    if (!content) break;
    qreal top = item->mapToItem(content, QPointF(0, 0)).y();
    qreal view = p->height(), y = p->property("contentY").toReal();
    if (top < y || top + item->height() > y + view) {
      qreal most = std::max<qreal>(0, p->property("contentHeight").toReal() - view);
      // Puts the item a third of the way down the view, within the scroll range. With a view of
      // 600, content of 1300 and an item at 1000, the target of 800 is clamped to 700, and the
      // item appears at 300.
      p->setProperty("contentY", std::clamp<qreal>(top - view / 3, 0, most));
      QTest::qWait(20);
    }
  }
  // Positioners lay out before a frame is drawn: the next frame gives settled coordinates.
  bool drawn = false;
  auto frame = QObject::connect(window, &QQuickWindow::frameSwapped, [&drawn] { drawn = true; });
  window->requestUpdate();
  // A window that is not exposed may not draw at all, so the wait is limited and the click then
  // uses the coordinates as they are.
  QDeadlineTimer deadline(2000);
  while (!drawn && !deadline.hasExpired()) QTest::qWait(5);
  // The lambda refers to the local variable drawn, so the connection must not outlive this call.
  QObject::disconnect(frame);
  QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

// An item's opacity() is its own value, so a parent faded to 0 is noticed by walking up. An item
// scrolled out of view still counts as shown, and null gives false.
bool shown(QQuickItem* item) {
  for (QQuickItem* i = item; i; i = i->parentItem()) {
    if (!i->isVisible() || i->opacity() == 0) return false;
  }
  return item != nullptr;
}

}  // namespace kestrune::testing
