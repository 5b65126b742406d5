#include "service_parts.h"

#include "test_support.h"
#include "vpn/service_vpn_engine.h"

namespace kestrune::testing {

AppConfig testConfig(QList<QUrl> apiBases, QUrl siteUri) {
  AppConfig c;
  c.apiBaseUris = std::move(apiBases);
  c.siteUri = std::move(siteUri);
  return c;
}

ServiceParts memoryServiceParts(AppConfig config) {
  ServiceParts parts;
  parts.config = [config] { return config; };
  parts.store = [] { return std::make_unique<MemoryKeyValueStore>(); };
  parts.describeDevice = [] { return DeviceInfo{}; };
  return parts;
}

void useFakeBridge(ServiceParts& parts, const QString& dir, const char* script) {
  writeFile(dir + "/script.json", script);
  QString scriptPath = dir + "/script.json", record = dir + "/record.txt";
  // Both lambdas hold the paths by value, since they can run after this function has returned.
  parts.engine = [scriptPath, record] {
    return std::make_unique<ServiceVpnEngine>([scriptPath, record] {
      return launchProcess(KESTRUNE_FAKE_BRIDGE, {scriptPath, record});
    });
  };
  QString assets = dir + "/assets";
  parts.geoData = [assets] { return std::make_unique<GeoData>(assets); };
}

}  // namespace kestrune::testing
