// App-side cost of one connect attempt and of building the engine configuration.
//   BM_BuildXrayConfig: buildXrayConfig plus its compact JSON text, for one server.
//   BM_ConnectAttempt:  VpnController::connect() with the real API client against the sandbox
//                       (HTTPS on loopback), real routing lists and the real engine client, up to
//                       the stand-in bridge's answer to the "start" line.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "sandbox_process.h"
#include "state/vpn_controller.h"
#include "test_support.h"
#include "vpn/service_vpn_engine.h"
#include "vpn/xray_config.h"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// One server entry serves both benchmarks: the first parses it directly, the second wraps it in
// the sandbox's server list.
const char* kServer =
    R"({"id":"v1","name":"Berlin","countryCode":"DE","protocol":"reality","outbound":{"protocol":"vless",)"
    R"("settings":{"vnext":[{"address":"198.51.100.7","port":443,"users":[{"id":"6f1d2c1e-0000-4000-8000-000000000001",)"
    R"("flow":"xtls-rprx-vision","encryption":"none"}]}]},"streamSettings":{"network":"tcp","security":"reality",)"
    R"("realitySettings":{"serverName":"www.example.test","fingerprint":"chrome","publicKey":"k","shortId":"ab"}}}})";

// Parsing the server and making the lists stay outside the loop, so only the building and the dump
// are timed.
void BM_BuildXrayConfig(benchmark::State& state) {
  AppServer server = AppServer::fromJson(Json::parse(kServer));
  QStringList direct{"geoip:private", "geosite:private"}, block{"geosite:category-ads-all"};
  for (auto _ : state) {
    std::string text = buildXrayConfig(server, direct, block).dump();
    // Keeps the optimizer from dropping a text that nothing reads, along with the work behind it.
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_BuildXrayConfig);

// Everything before the loop is untimed setup: sandbox, sign-in, trial and one warm-up attempt.
void BM_ConnectAttempt(benchmark::State& state) {
  QTemporaryDir dir;
  SandboxProcess sandbox;
  writeFile(sandbox.serversFile(), QByteArray(R"({"servers":[)") + kServer +
                                       R"(],"directRouting":["geoip:private","geosite:private"]})");
  // Filler of 4 KiB and 16 KiB stands for the two lists named in `directRouting`; only their size
  // resembles real data.
  writeFile(dir.path() + "/assets/geoip-private.dat", QByteArray(4096, 'i'));
  writeFile(dir.path() + "/assets/geosite-private.dat", QByteArray(16384, 's'));
  writeFile(dir.path() + "/script.json",
            R"({"default":{"send":["{\"id\":$ID,\"result\":null}"]}})");

  DeviceIdentity id;
  id.deviceId = DeviceIdentity::newDeviceId();
  id.platform = "linux";
  ApiClient api({sandbox.baseUrl()}, id, sandbox.caCertificates());
  // The order matters: requestCode makes the sandbox log a six-digit code, verifyCode trades it
  // for the session token, and the trial, asked for with that token, gives the account access.
  waitTask(api.requestCode("bench@example.test", "en"));
  QString code = sandbox.waitForLog(QRegularExpression("code for bench@example.test: (\\d{6})"));
  api.token = waitTask(api.verifyCode("bench@example.test", code, "en")).sessionToken;
  waitTask(api.startTrial("DE", "en"));

  QString script = dir.path() + "/script.json", record = dir.path() + "/record.txt";
  ServiceVpnEngine engine([script, record] {
    return launchProcess(KESTRUNE_FAKE_BRIDGE, {script, record});
  });
  QString out = dir.path() + "/xray";
  GeoData geo(dir.path() + "/assets", [out] { return out; });
  MemoryKeyValueStore store;
  VpnController vpn(api, engine, store, geo);
  waitTask(vpn.load());
  waitTask(vpn.connect());  // warm: bridge started, TLS session up
  for (auto _ : state) {
    waitTask(vpn.connect());
    // connect() can report a failure through problem() without throwing; unchecked, a quick
    // failure would be timed as a good attempt.
    if (vpn.problem()) state.SkipWithError("connect attempt failed");
  }
}
// Wall-clock time is used because an attempt waits on the sandbox and bridge processes, whose work
// this process's CPU time would miss.
BENCHMARK(BM_ConnectAttempt)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Processes, sockets and timers in Qt need an application object, so it exists before the first
  // benchmark runs.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
