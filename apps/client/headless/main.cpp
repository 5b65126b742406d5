// kestrune-headless: drives the app's logic without screens, for scripted runs and the demo.
//   kestrune-headless login EMAIL       asks for a one-time code, reads it from standard input,
//                                       and keeps the session in the secure store
//   kestrune-headless trial COUNTRY     starts the free trial
//   kestrune-headless servers           lists the locations, then which API base address
//                                       answered
//   kestrune-headless connect [KEY]     connects (to a location key such as "DE|Berlin") and waits
//                                       for the service's "connected"
//   kestrune-headless status | traffic | disconnect
//                                       "traffic" prints the connection's bytes up and down
// Exit code 0 on success, 1 on a failure (printed on standard error).
#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QTextStream>
#include <iostream>

#include "api/api_client.h"
#include "config.h"
#include "device_identity.h"
#include "state/vpn_controller.h"
#include "storage.h"
#include "vpn/geo_data.h"
#include "vpn/service_vpn_engine.h"

using namespace kestrune;

namespace {

const char* problemText(VpnProblem p) {
  switch (p) {
    case VpnProblem::deviceLimit:
      return "all devices of the account are in use";
    case VpnProblem::noAccess:
      return "the account has no access";
    case VpnProblem::network:
      return "the account API cannot be reached";
    case VpnProblem::other:
      return "the connection could not be prepared";
    case VpnProblem::noServers:
      return "there is no server to try";
    case VpnProblem::serviceNotRunning:
      return "the VPN service isn't running";
    case VpnProblem::unavailable:
      return "the VPN service is unavailable";
    case VpnProblem::connectFailed:
      return "no server could be started";
  }
  return "unknown";
}

// Which base address answered the last call. A run starts with the first address, so after a
// run's only call every address before the one that answered has failed.
std::string answeredBy(const ApiClient& api) {
  const int i = api.activeIndex();
  std::string line = "account API: " + api.baseUris.value(i).toString().toStdString() +
                     " answered (base address " + std::to_string(i + 1) + " of " +
                     std::to_string(api.baseUris.size());
  if (i > 0) {
    line += "; ";
    for (int k = 0; k < i; ++k) line += (k ? ", " : "") + api.baseUris[k].toString().toStdString();
    line += " failed first";
  }
  return line + ")";
}

void printStatus(const VpnController& vpn) {
  QTextStream out(stdout);
  out << vpnStateName(vpn.status().state);
  if (vpn.server()) out << " " << vpn.server()->locationKey();
  if (vpn.status().since) out << " since " << vpn.status().since->toString(Qt::ISODate);
  out << "\n";
}

QCoro::Task<int> run(QStringList args) {
  AppConfig config = AppConfig::fromEnvironment();
  SecureKeyValueStore store;
  DeviceIdentity identity = co_await DeviceIdentity::load(store);
  ApiClient api(config.apiBaseUris, identity, config.extraCaCertificates);
  api.token = co_await store.read("session_token");
  std::unique_ptr<ServiceVpnEngine> engine = ServiceVpnEngine::besideApp();
  GeoData geo(GeoData::defaultAssetsDirectory());
  VpnController vpn(api, *engine, store, geo);
  co_await vpn.load();
  co_await vpn.ready();

  const QString command = args.value(0);
  if (command == "login" && args.size() == 2) {
    co_await api.requestCode(args[1], "en");
    std::cerr << "code sent to " << args[1].toStdString() << "; enter it: " << std::flush;
    std::string code;
    std::getline(std::cin, code);
    Session session =
        co_await api.verifyCode(args[1], QString::fromStdString(code).trimmed(), "en");
    co_await store.write("session_token", session.sessionToken);
    std::cout << "signed in\n";
  } else if (command == "trial" && args.size() == 2) {
    AppSubscription s = co_await api.startTrial(args[1], "en");
    std::cout << "trial until " << s.expiresAt.toString(Qt::ISODate).toStdString() << "\n";
  } else if (command == "servers") {
    AppServers list = co_await vpn.loadServers();
    for (const AppServer& s : list.locations()) std::cout << s.locationKey().toStdString() << "\n";
    std::cout << answeredBy(api) << "\n";
  } else if (command == "connect") {
    if (args.size() > 1) co_await vpn.chooseLocation(args[1]);
    co_await vpn.connect();
    if (vpn.problem()) {
      std::cerr << "connect: " << problemText(*vpn.problem()) << "\n";
      co_return 1;
    }
    for (int i = 0; i < 300 && vpn.status().state != VpnState::connected; ++i) {
      co_await QCoro::sleepFor(std::chrono::milliseconds(100));
      if (vpn.status().state == VpnState::disconnected) break;
    }
    printStatus(vpn);
    co_return vpn.status().state == VpnState::connected ? 0 : 1;
  } else if (command == "status") {
    printStatus(vpn);
  } else if (command == "traffic") {
    std::optional<TrafficCounters> t = co_await engine->traffic();
    if (!t) {
      std::cerr << "traffic: no figures (not connected)\n";
      co_return 1;
    }
    std::cout << "up " << t->up << " bytes, down " << t->down << " bytes\n";
  } else if (command == "disconnect") {
    co_await vpn.disconnect();
    std::cout << "stop sent\n";
  } else {
    std::cerr << "usage: kestrune-headless login EMAIL | trial COUNTRY | servers | "
                 "connect [LOCATION] | status | traffic | disconnect\n";
    co_return 2;
  }
  co_return 0;
}

QCoro::Task<> main2(QCoreApplication& app) {
  int code = 1;
  try {
    code = co_await run(app.arguments().mid(1));
  } catch (const ApiException& e) {
    std::cerr << "kestrune-headless: " << e.toString().toStdString() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "kestrune-headless: " << e.what() << "\n";
  }
  app.exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  app.setApplicationName("Kestrune");
  QMetaObject::invokeMethod(
      &app, [&app] { main2(app); }, Qt::QueuedConnection);
  return app.exec();
}
