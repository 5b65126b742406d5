// Device information from the registry. The fixture (testing/windows_registry_fixture.sh) writes
// the keys below into the Wine prefix with `wine reg add`.
#include "device_identity_windows_test.h"

#include <QTest>

#include "device_identity.h"
#include "device_identity_windows.h"

using namespace kestrune;

namespace {

// Ends in a backslash, so that a row's key name can be appended as it stands.
const QString kCases = R"(HKEY_CURRENT_USER\Software\KestruneTest\)";

}  // namespace

void DeviceIdentityWindowsTest::describesAKey_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<std::optional<QString>>("osVersion");
  QTest::addColumn<std::optional<QString>>("model");
  using O = std::optional<QString>;
  QTest::newRow("windows 10") << "Win10" << O("22H2") << O("Windows 10 Pro");
  // Expects the 11 that describeWindowsKey puts in place of 10 once the build number is at least
  // 22000.
  QTest::newRow("windows 11 calls itself 10") << "Win11" << O("23H2") << O("Windows 11 Pro");
  QTest::newRow("first windows 11 build") << "Build22000" << O("21H2") << O("Windows 11 Home");
  // A key without values gives empty texts, an absent key gives unset optionals; this row and the
  // next keep the two cases apart.
  QTest::newRow("values absent") << "Bare" << O("") << O("");
  QTest::newRow("key absent") << "Missing" << O() << O();
}

void DeviceIdentityWindowsTest::describesAKey() {
  QFETCH(QString, key);
  QFETCH(std::optional<QString>, osVersion);
  QFETCH(std::optional<QString>, model);
  // Runs once per row above. Comparing whole optionals tells an unset value from an empty text.
  DeviceInfo info = describeWindowsKey(kCases + key);
  QCOMPARE(info.osVersion, osVersion);
  QCOMPARE(info.model, model);
}

void DeviceIdentityWindowsTest::describesThisMachine() {
  QCOMPARE(devicePlatform(), "windows");
  DeviceInfo info = describeDevice();
  if (qEnvironmentVariableIsSet("KESTRUNE_REGISTRY_FIXTURE")) {
    // The values the fixture wrote into this prefix's CurrentVersion key.
    QCOMPARE(info.osVersion, QString("22H2"));
    QCOMPARE(info.model, QString("Windows 11 Enterprise"));
  } else {
    // Without the fixture the machine's own values are not known here, so the test can only ask
    // for a model that is not empty.
    QVERIFY(info.model && !info.model->isEmpty());
  }
}

QTEST_GUILESS_MAIN(DeviceIdentityWindowsTest)
