/*
 * Starts the whole app for a test against an HTTP double, an in-memory store and a scripted bridge
 * process. The constructor wires these into ServiceParts, runs startApp and returns once the
 * start-up check is done, or five seconds have passed, and the window is shown. The tests then
 * change the public update and supportAnswerBy fields, which the double reads on each request, and
 * look at the screens through the lookup helpers. The destructor lets go of a held session read
 * before it takes the app down.
 */
#include "shell_rig.h"

#include <QDeadlineTimer>
#include <QQmlProperty>
#include <QTest>

#include "test_support.h"
#include "vpn/service_vpn_engine.h"

namespace kestrune::testing {
namespace {

// The inner message is itself a JSON string inside JSON, so its backslashes must reach the file;
// the raw literal keeps them.
constexpr const char* kBridgeScript =
    R"({"default":{"send":["{\"id\":$ID,\"result\":{\"state\":\"disconnected\"}}"]}})";

constexpr const char* kAccount =
    R"({"email":"ann@example.test","telegram":false,"language":"en","trialAvailable":true})";

}  // namespace

// Without gating the gate is opened here, so reads of the token pass like those of other keys.
GatedStore::GatedStore(QHash<QString, QString> values, bool gated) {
  memory.values = std::move(values);
  if (!gated) gate_.resolve();
}

// Only the session token waits; settings such as intro_seen stay readable while the session is
// held.
QCoro::Task<std::optional<QString>> GatedStore::read(QString key) {
  if (key == "session_token") co_await gate_;
  co_return co_await memory.read(key);
}

QCoro::Task<> GatedStore::write(QString key, QString value) {
  co_await memory.write(std::move(key), std::move(value));
}

QCoro::Task<> GatedStore::remove(QString key) { co_await memory.remove(std::move(key)); }

// The handler reads update and supportAnswerBy through this, so a test can switch answers while
// the app runs. Both are declared before api and exist before it can take a request.
ShellRig::ShellRig(Options options)
    : update(options.update),
      supportAnswerBy(options.supportAnswerBy),
      api([this](const HttpDouble::Request& r) -> HttpDouble::Reply {
        // Compared by prefix, so a query string after the path does not matter.
        if (r.target.startsWith("/v1/app/update")) {
          if (update.isEmpty()) return {404, R"({"code":"NOT_FOUND","message":"No update"})"};
          return {200, update};
        }
        if (r.target.startsWith("/v1/app/me")) return {200, kAccount};
        if (r.target.startsWith("/v1/app/support")) {
          // The value is inserted unescaped: email gives {"answerBy":"email"}, while a value with
          // a quote in it gives a body that is not valid JSON.
          return {200, R"({"answerBy":")" + supportAnswerBy + R"("})"};
        }
        return {404, R"({"code":"NOT_FOUND","message":"no such path"})"};
      }) {
  // Written before startApp, because the bridge process is given this path when it is launched.
  writeFile(dir.path() + "/script.json", kBridgeScript);
  ServiceParts parts;
  QUrl base(QString::fromLatin1(api.baseUrl()));
  parts.config = [base] {
    AppConfig c;
    c.apiBaseUris = {base};
    c.siteUri = QUrl("https://site.test");
    return c;
  };
  // The raw pointer is kept before ownership moves into the container. The factory below refers to
  // this local variable, so it may be called only once and only while the constructor runs.
  auto gated = std::make_unique<GatedStore>(options.stored, options.holdSession);
  store = gated.get();
  parts.store = [&gated]() -> std::unique_ptr<KeyValueStore> { return std::move(gated); };
  parts.describeDevice = [] { return DeviceInfo{}; };
  QString script = dir.path() + "/script.json", record = dir.path() + "/record.txt";
  parts.engine = [script, record] {
    return std::make_unique<ServiceVpnEngine>([script, record] {
      return launchProcess(KESTRUNE_FAKE_BRIDGE, {script, record});
    });
  };
  parts.geoData = [this] { return std::make_unique<GeoData>(dir.path() + "/assets"); };
  parts.openUrl = [this](const QUrl& url) {
    opened.append(url);
    return true;
  };
  parts.deviceLanguages = [] { return QStringList{"en"}; };
  app = waitTask(startApp(engine, std::move(parts)));
  // The start-up check has answered, so the update state is the one the test asked for.
  QDeadlineTimer deadline(5000);
  while (!app.services->startupCheck().isDone() && !deadline.hasExpired()) QTest::qWait(5);
  app.window->show();
  if (!QTest::qWaitForWindowExposed(app.window.get())) qWarning("the window was not exposed");
}

// A session read still held would never finish, so the gate opens first. The engine then gets up
// to five seconds to become ready, and the window goes before the services its screens use.
ShellRig::~ShellRig() {
  if (store) store->release();
  QDeadlineTimer deadline(5000);
  while (!app.services->vpn().ready().isDone() && !deadline.hasExpired()) QTest::qWait(5);
  app.window.reset();
  app.services.reset();
}

QString ShellRig::screenKey() const {
  return QQmlProperty::read(app.window->findChild<QObject*>("screenSwitcher"), "key").toString();
}

QQuickItem* ShellRig::currentScreen() const {
  return app.window->property("currentScreen").value<QQuickItem*>();
}

namespace {

// By the visual tree: a view's delegates are its content item's children only there.
QQuickItem* findItem(QQuickItem* item, const QString& objectName) {
  // Depth first, the item itself included; the first match wins. A null item gives null, so find
  // can be called when there is no current screen.
  if (!item) return nullptr;
  if (item->objectName() == objectName) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = findItem(child, objectName)) return found;
  }
  return nullptr;
}

}  // namespace

// Looks only inside the shell's current screen; the tests reach pushed pages through the window
// instead.
QQuickItem* ShellRig::find(const QString& objectName) const {
  return findItem(currentScreen(), objectName);
}

void ShellRig::recheckUpdate() { waitTask(app.services->updates().check(true)); }

void ShellRig::key(Qt::Key k) { QTest::keyClick(app.window.get(), k); }

// During a cross-fade the switcher holds the old and the new screen, so one child means the switch
// is over. This looks once and returns; callers that want to wait must poll it.
bool ShellRig::settled() const {
  return QQmlProperty::read(app.window->findChild<QObject*>("screenSwitcher"), "childCount")
             .toInt() == 1;
}

}  // namespace kestrune::testing
