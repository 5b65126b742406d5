// The Windows secure store: a file sealed with the user's data-protection key (DPAPI).
#include "storage_windows_test.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <dpapi.h>

#include <QStandardPaths>
#include <QTest>

#include "storage.h"
#include "test_support.h"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// Where SecureKeyValueStore keeps its file (in Qt's test mode: a folder of the test's own).
QString storeFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         "/Kestrune/store.bin";
}

QByteArray utf16(const QString& s) {
  return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

const QString kSecret = QString::fromUtf8("tok-\u0531\u0562-6f2e9c41");

}  // namespace

void StorageWindowsTest::initTestCase() {
  // Never the real user's store, also when this runs on a real Windows machine.
  QStandardPaths::setTestModeEnabled(true);
  QFile::remove(storeFile());
}

void StorageWindowsTest::roundTripsAcrossRestarts() {
  {
    SecureKeyValueStore store;
    QCOMPARE(store.backendName(), "dpapi-file");
    waitTask(store.remove("absent"));
    waitTask(store.write("session_token", kSecret));
    waitTask(store.write("language", "hy"));
    QCOMPARE(waitTask(store.read("session_token")), kSecret);
  }
  SecureKeyValueStore again;
  QCOMPARE(waitTask(again.read("session_token")), kSecret);
  QCOMPARE(waitTask(again.read("language")), QString("hy"));
  waitTask(again.remove("language"));
  SecureKeyValueStore third;
  QVERIFY(!waitTask(third.read("language")));
  QCOMPARE(waitTask(third.read("session_token")), kSecret);
}

void StorageWindowsTest::fileIsSealedWithTheUsersKey() {
  QByteArray onDisk = readFile(storeFile());
  QVERIFY2(!onDisk.isEmpty(), qPrintable(storeFile()));
  for (const QString& plain : {kSecret, QString("session_token"), QString("tok-")}) {
    QVERIFY2(!onDisk.contains(plain.toUtf8()), qPrintable(plain));
    QVERIFY2(!onDisk.contains(utf16(plain)), qPrintable(plain));
  }
  // Not merely scrambled: the user's key opens it, and inside is the store's JSON.
  DATA_BLOB in{static_cast<DWORD>(onDisk.size()), reinterpret_cast<BYTE*>(onDisk.data())};
  DATA_BLOB out{};
  QVERIFY(
      CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  QByteArray opened(reinterpret_cast<const char*>(out.pbData), static_cast<int>(out.cbData));
  LocalFree(out.pbData);
  QVERIFY(opened.contains(kSecret.toUtf8()));
}

void StorageWindowsTest::damagedFileIsAStorageError() {
  QByteArray onDisk = readFile(storeFile());
  QVERIFY(onDisk.size() > 40);
  onDisk[onDisk.size() - 20] = static_cast<char>(onDisk[onDisk.size() - 20] ^ 0x55);
  writeFile(storeFile(), onDisk);
  SecureKeyValueStore store;
  auto failure = caught<StorageError>(failureOf(store.read("session_token")));
  QVERIFY(failure);
  QVERIFY2(QString(failure->what()).startsWith("store: "), failure->what());
}

QTEST_GUILESS_MAIN(StorageWindowsTest)
