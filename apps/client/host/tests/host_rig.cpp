/*
 * Builds a complete host for a test and tears it down again. The constructor prepares files,
 * stored values and doubles, passes them in as service parts, and returns only once the window has
 * been created. From then on tests act on the host or the engine double and read the result back
 * through waitForStatus() and menu().
 */
#include "host_rig.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

#include "service_parts.h"
#include "test_support.h"

namespace kestrune::testing {
namespace {

constexpr const char* kAccount =
    R"({"email":"ann@example.test","telegram":false,"language":"en","trialAvailable":false})";
constexpr const char* kServers =
    R"({"servers":[{"id":"b1","name":"Berlin","countryCode":"DE","protocol":"reality",)"
    R"("outbound":{"protocol":"vless","settings":{"vnext":[{"address":"203.0.113.9","port":443}]}}}],)"
    R"("directRouting":["geoip:private"],"expiresAt":"2030-01-01T00:00:00Z"})";

}  // namespace

HostRig::HostRig(bool signedIn)
    : api([](const HttpDouble::Request& r) -> HttpDouble::Reply {
        if (r.target.startsWith("/v1/app/me")) return {200, kAccount};
        if (r.target.startsWith("/v1/app/servers")) return {200, kServers};
        return {404, R"({"code":"NOT_FOUND","message":"no such path"})"};
      }) {
  // The asset has to be on disk before the host that reads this directory is built.
  writeFile(dir.path() + "/assets/geoip-private.dat", QByteArray(64, 'i'));
  ServiceParts parts = memoryServiceParts(testConfig({QUrl(QString::fromLatin1(api.baseUrl()))}));
  auto store = std::make_unique<MemoryKeyValueStore>();
  // The stored token is the only difference between a signed-in and a signed-out rig.
  if (signedIn) store->values.insert("session_token", "token-1");
  store->values.insert("intro_seen", "1");
  // This factory and the engine's refer to locals and give their object away, so each can serve
  // just one call, made before this constructor returns.
  parts.store = [&store]() -> std::unique_ptr<KeyValueStore> { return std::move(store); };
  auto engineDouble = std::make_unique<FakeEngine>();
  // Taken before ownership moves to the container; the pointer is valid only while the container
  // keeps the engine.
  engine = engineDouble.get();
  parts.engine = [&engineDouble]() -> std::unique_ptr<VpnEngine> {
    return std::move(engineDouble);
  };
  QString assets = dir.path() + "/assets", lists = dir.path() + "/lists";
  // The paths are captured by value, since the inner function lives on inside GeoData after this
  // constructor has ended.
  parts.geoData = [assets, lists] {
    return std::make_unique<GeoData>(assets, [lists] { return lists; });
  };
  parts.openUrl = [](const QUrl&) { return true; };
  parts.deviceLanguages = [] { return QStringList{"en"}; };
  host = std::make_unique<host::HostWindow>(QStringList{"--from-test"}, std::move(parts));
  if (!waitTask(host->createWindow("Kestrune", QPoint(10, 10), QSize(460, 820)))) {
    qFatal("the host did not start: %s", qPrintable(host->errorString()));
  }
}

HostRig::~HostRig() {
  // A test may already have ended the host; waiting for a second windowDestroyed would then use up
  // the full five seconds.
  if (host->window()) {
    QSignalSpy gone(host.get(), &host::HostWindow::windowDestroyed);
    host->destroyWindow();
    gone.wait(5000);
  }
}

bool HostRig::waitForStatus(const QString& status) {
  QDeadlineTimer deadline(5000);
  while (host->trayState().status != status && !deadline.hasExpired()) QTest::qWait(5);
  // Compares once more, so a status that arrives just as the deadline passes still counts.
  return host->trayState().status == status;
}

QStringList HostRig::menu() const {
  QStringList items;
  for (QAction* action : host->trayMenu().actions()) {
    if (action->isSeparator()) {
      items << "-";
    } else {
      items << action->text() + (action->isEnabled() ? "" : " (disabled)");
    }
  }
  return items;
}

}  // namespace kestrune::testing
