/*
 * Builds a signed-in app from real controllers and a bridge that answers from a generated script.
 * The constructor signs a new account in over the sandbox, fetches its servers, writes the script
 * from them, and only then makes the engine, the controller and the models on top. Each step uses
 * the result of the one before, so the order matters.
 */
#include "review_stack.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include "sandbox_process.h"
#include "test_support.h"

namespace kestrune::ui {
namespace {

using testing::waitTask;
using testing::writeFile;

// The service's answers: one per request, the status first, then traffic counters that grow
// by a varying amount each second.
QByteArray bridgeScript(ReviewStack::Service service, const QString& session) {
  nlohmann::json status = {{"state", "disconnected"}};
  if (service == ReviewStack::Service::connected) {
    // The connection began 3,723,000 ms ago, which is 1 h 2 min 3 s.
    status = {{"state", "connected"},
              {"since", QDateTime::currentMSecsSinceEpoch() - 3723000},
              {"session", session.toStdString()}};
  }
  auto reply = [](const nlohmann::json& result) {
    // The answer is kept as text inside the script, because a bare $ID would not be valid JSON.
    return nlohmann::json{{"send", {"{\"id\":$ID,\"result\":" + result.dump() + "}"}}};
  };
  nlohmann::json replies = nlohmann::json::array();
  replies.push_back(reply(status));
  qint64 up = 52'000'000, down = 731'000'000;
  for (int i = 0; i < 120; ++i) {
    // The remainders vary the steps but repeat exactly in each run: at i = 1, 7919 % 13 is 2, so
    // down grows by 1,220,000. Steps stay within 900,000 to 2,820,000 for down and 60,000 to
    // 240,000 for up.
    down += 900'000 + (i * 7919 % 13) * 160'000;
    up += 60'000 + (i * 104729 % 7) * 30'000;
    nlohmann::json counters = status;
    counters["up"] = up;
    counters["down"] = down;
    replies.push_back(reply(counters));
  }
  nlohmann::json last = status;
  last["up"] = up;
  last["down"] = down;
  return QByteArray::fromStdString(
      nlohmann::json{{"replies", replies}, {"default", reply(last)}}.dump());
}

}  // namespace

ReviewStack::ReviewStack(testing::SandboxProcess& sandbox, Service service,
                         const QHash<QString, QString>& store, const QUrl& traceUrl) {
  DeviceIdentity id;
  id.deviceId = DeviceIdentity::newDeviceId();
  id.platform = "linux";
  api_ = std::make_unique<ApiClient>(QList<QUrl>{sandbox.baseUrl()}, id, sandbox.caCertificates());
  // Counts across all stacks of the process, so each one has its own address and the log search
  // below can't pick up another stack's code.
  static int accounts = 0;
  QString email = QStringLiteral("review%1@example.test").arg(++accounts);
  waitTask(api_->requestCode(email, "en"));
  QString code = sandbox.waitForLog(
      QRegularExpression("code for " + QRegularExpression::escape(email) + ": (\\d{6})"));
  api_->token = waitTask(api_->verifyCode(email, code, "en")).sessionToken;
  waitTask(api_->startTrial("DE", "en"));

  AppServers servers = waitTask(api_->servers());
  QString session;
  if (!servers.servers.isEmpty()) {
    session = VpnController::sessionText(servers.servers.first(), servers.directRouting, {});
  }
  QString script = dir_.path() + "/script.json", record = dir_.path() + "/record.txt";
  writeFile(script, bridgeScript(service, session));
  // The paths are captured by value, as the engine may call this after the constructor has
  // returned.
  engine_ = std::make_unique<ServiceVpnEngine>([script, record] {
    return launchProcess(KESTRUNE_FAKE_BRIDGE, {script, record});
  });
  writeFile(dir_.path() + "/assets/geoip-private.dat", QByteArray(64, 'i'));
  QString out = dir_.path() + "/lists";
  geo_ = std::make_unique<GeoData>(dir_.path() + "/assets", [out] { return out; });
  store_.values = store;
  vpn_ = std::make_unique<VpnController>(*api_, *engine_, store_, *geo_);
  waitTask(vpn_->load());
  // Wraps ready() in a task that waitTask can run. The controller is a parameter and not a
  // capture, so the coroutine doesn't depend on the lambda's lifetime.
  auto ready = [](VpnController& vpn) -> QCoro::Task<> { co_await vpn.ready(); };
  waitTask(ready(*vpn_));
  vpnModel_ = std::make_unique<VpnModel>(*vpn_, *engine_);
  latencyModel_ = std::make_unique<LatencyModel>(latencyController_, *vpn_);
  latencyController_.probeTimeout = std::chrono::milliseconds(800);
  trace_ = std::make_unique<TraceFetcher>(*engine_, traceUrl, sandbox.caCertificates());
}

// Members go in reverse order of declaration: the models before the controllers they refer to, and
// the temporary directory last.
ReviewStack::~ReviewStack() = default;

}  // namespace kestrune::ui
