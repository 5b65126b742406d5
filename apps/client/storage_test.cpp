/*
 * Exercises the key-value stores and the device identity kept in them. Store calls are
 * asynchronous, so waitTask runs each one to its end before the next check. Persistence is shown
 * by opening further store objects on the same path, and identity by changing the memory store's
 * values between loads.
 */
#include "storage_test.h"

#include <sys/stat.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "device_identity.h"
#include "file_store.h"
#include "test_support.h"

using namespace kestrune;
using namespace kestrune::testing;

void StorageTest::memoryStoreDeletesMissingKeys() {
  MemoryKeyValueStore store;
  waitTask(store.remove("nothing"));
  waitTask(store.write("k", "v"));
  QCOMPARE(waitTask(store.read("k")), QString("v"));
  waitTask(store.remove("k"));
  QVERIFY(!waitTask(store.read("k")));
}

void StorageTest::fileStoreIsOwnerOnlyAndSurvivesRestarts() {
  QTemporaryDir dir;
  QString path = dir.path() + "/data/kestrune/store.json";
  {
    FileKeyValueStore store(path);
    waitTask(store.remove("absent"));
    // Removing an absent key must not create the file; only the writes below may.
    QVERIFY(!QFile::exists(path));
    waitTask(store.write("session_token", "secret-token"));
    waitTask(store.write("language", QString::fromUtf8("hy")));
  }
  struct stat file {
  }, folder{};
  QCOMPARE(::stat(path.toLocal8Bit().constData(), &file), 0);
  QCOMPARE(file.st_mode & 0777, 0600u);
  QCOMPARE(::stat(QFileInfo(path).absolutePath().toLocal8Bit().constData(), &folder), 0);
  // The mask keeps only the group and other bits: 0700 gives 0 and passes, 0750 leaves 0050 and
  // fails.
  QCOMPARE(folder.st_mode & 0077, 0u);
  FileKeyValueStore again(path);
  QCOMPARE(waitTask(again.read("session_token")), QString("secret-token"));
  waitTask(again.remove("session_token"));
  // A third object shows that the removal reached the file and left the other key in place.
  FileKeyValueStore third(path);
  QVERIFY(!waitTask(third.read("session_token")));
  QCOMPARE(waitTask(third.read("language")), QString("hy"));
}

void StorageTest::secureStoreRoundTrip() {
  // Runs against whichever backend this session offers; the "secret-service" run of this test
  // is registered separately under a private D-Bus session with a keyring.
  SecureKeyValueStore store;
  if (qEnvironmentVariableIsSet("KESTRUNE_EXPECT_SECRET_SERVICE")) {
    QCOMPARE(store.backendName(), "secret-service");
  }
  // A fresh id in the key keeps the test off entries a real keyring may already hold.
  QString key = "test_" + DeviceIdentity::newDeviceId();
  waitTask(store.write(key, "value"));
  QCOMPARE(waitTask(store.read(key)), QString("value"));
  waitTask(store.remove(key));
  QVERIFY(!waitTask(store.read(key)));
  waitTask(store.remove(key));
}

void StorageTest::deviceIdIsAVersion4Uuid() {
  // The 4 is the UUID version; the fourth group opens with 8, 9, a or b because its top two bits
  // are fixed at 10.
  QRegularExpression form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  QSet<QString> seen;
  for (int i = 0; i < 200; ++i) {
    QString id = DeviceIdentity::newDeviceId();
    QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
    seen.insert(id);
  }
  QCOMPARE(seen.size(), 200);
}

void StorageTest::deviceIdIsWrittenOnceAndKept() {
  MemoryKeyValueStore store;
  DeviceIdentity first = waitTask(DeviceIdentity::load(store, [] { return DeviceInfo{}; }));
  QCOMPARE(store.values["device_id"], first.deviceId);
  DeviceIdentity second = waitTask(DeviceIdentity::load(store, [] { return DeviceInfo{}; }));
  QCOMPARE(second.deviceId, first.deviceId);

  store.values["device_id"] = "not-a-uuid";
  // A stored id is kept without a check of its form, and a throwing description callback leaves
  // the optional details unset instead of failing the load.
  DeviceIdentity kept = waitTask(
      DeviceIdentity::load(store, []() -> DeviceInfo { throw std::runtime_error("no registry"); }));
  QCOMPARE(kept.deviceId, "not-a-uuid");
  QVERIFY(!kept.osVersion && !kept.model && !kept.abi);
  Headers h = kept.headers();
  QCOMPARE(h.size(), 3);
  QCOMPARE(h[0].first, "x-device-id");
  QCOMPARE(h[1].second, "linux");
  QCOMPARE(h[2], qMakePair(QByteArray("x-app-version"), QByteArray("0.1.2")));
}

void StorageTest::deviceDescriptionFromOsRelease() {
  QTemporaryDir dir;
  writeFile(dir.path() + "/os-release",
            "# comment\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME='Debian 12'\n");
  DeviceInfo info = describeOsRelease(dir.path() + "/os-release");
  QCOMPARE(info.osVersion, QString("12"));
  QCOMPARE(info.model, QString("Debian 12"));
  writeFile(dir.path() + "/bare", "NAME=x\n");
  // A readable file without VERSION_ID gives a present but empty version, a missing file no value.
  QCOMPARE(describeOsRelease(dir.path() + "/bare").osVersion, QString(""));
  QVERIFY(!describeOsRelease(dir.path() + "/missing").osVersion);
}

QTEST_GUILESS_MAIN(StorageTest)
