/*
 * Checks that environment variables win over the compiled-in addresses and that bad input throws.
 * The variables belong to the whole process, so each test sets or clears the ones it depends on
 * before reading the configuration.
 */
#include "config.h"

#include <QTemporaryDir>
#include <QTest>

#include "config_test.h"
#include "test_support.h"

using namespace kestrune;

void ConfigTest::environmentOverridesTheBuild() {
  // Covers spaces, a port, a trailing slash and an empty item, which must vanish and leave three
  // addresses.
  qputenv("KESTRUNE_API_BASE_URIS", " https://a.test , https://b.test:8443/ ,,https://c.test");
  qputenv("KESTRUNE_SITE_URI", "https://site.test");
  qunsetenv("KESTRUNE_CA_FILE");
  AppConfig config = AppConfig::fromEnvironment();
  QCOMPARE(config.apiBaseUris, (QList<QUrl>{QUrl("https://a.test"), QUrl("https://b.test:8443/"),
                                            QUrl("https://c.test")}));
  QCOMPARE(config.siteUri, QUrl("https://site.test"));
  QVERIFY(config.extraCaCertificates.isEmpty());

  // The build setting: three HTTPS base addresses to fail over across; the site is the first.
  qunsetenv("KESTRUNE_API_BASE_URIS");
  qunsetenv("KESTRUNE_SITE_URI");
  AppConfig built = AppConfig::fromEnvironment();
  QCOMPARE(built.apiBaseUris.size(), 3);
  for (const QUrl& base : built.apiBaseUris) {
    QCOMPARE(base.scheme(), "https");
    QVERIFY(!base.host().isEmpty());
    QVERIFY(base.path().isEmpty());
  }
  QCOMPARE(built.siteUri, built.apiBaseUris[0]);
}

void ConfigTest::badAddressesFail() {
  // One bad item spoils the whole list, even after a good one.
  qputenv("KESTRUNE_API_BASE_URIS", "https://ok.test,http://[broken");
  QVERIFY_THROWS_EXCEPTION(std::invalid_argument, AppConfig::fromEnvironment());
  // Cleared so that the next exception can only come from the certificate file.
  qunsetenv("KESTRUNE_API_BASE_URIS");
  QTemporaryDir dir;
  kestrune::testing::writeFile(dir.path() + "/ca.pem", "not a certificate");
  qputenv("KESTRUNE_CA_FILE", (dir.path() + "/ca.pem").toLocal8Bit());
  QVERIFY_THROWS_EXCEPTION(std::invalid_argument, AppConfig::fromEnvironment());
  qunsetenv("KESTRUNE_CA_FILE");
}

QTEST_GUILESS_MAIN(ConfigTest)
