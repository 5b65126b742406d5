/*
 * Runs the language controller over an in-memory store, so a test can plant a stored code before
 * load or inspect what choose left behind. The rows of loads_data drive loads, while the other
 * tests build their own controllers. A change to the language table has to be matched in these
 * rows and in the expected lists.
 */
#include "state/locale_controller.h"

#include <QSignalSpy>
#include <QTest>

#include "state/locale_controller_test.h"
#include "test_support.h"

using namespace kestrune;
using namespace kestrune::testing;

void LocaleControllerTest::loads_data() {
  QTest::addColumn<QString>("stored");  // "-" for nothing stored
  QTest::addColumn<QString>("language");
  QTest::newRow("nothing") << "-"
                           << "";
  QTest::newRow("armenian") << "hy"
                            << "hy";
  QTest::newRow("spanish") << "es"
                           << "es";
  QTest::newRow("portuguese is not offered") << "pt"
                                             << "";
  QTest::newRow("italian is not offered") << "it"
                                          << "";
  QTest::newRow("upper case") << "DE"
                              << "";
  QTest::newRow("with a region") << "de_DE"
                                 << "";
}

void LocaleControllerTest::loads() {
  QFETCH(QString, stored);
  MemoryKeyValueStore store;
  // The "-" marker leaves the key out of the store, which takes load down the path where nothing
  // was read.
  if (stored != "-") store.values["language"] = stored;
  LocaleController locale(store);
  waitTask(locale.load());
  QTEST(locale.languageCode(), "language");
  QCOMPARE(locale.locale().has_value(), !locale.languageCode().isEmpty());
  // QLocale's name carries a territory as well, "de_DE" for "de", so just the language part is
  // compared.
  if (locale.locale()) QCOMPARE(locale.locale()->name().left(2), locale.languageCode());
}

void LocaleControllerTest::chooseStoresAndAlwaysNotifies() {
  MemoryKeyValueStore store;
  LocaleController locale(store);
  QSignalSpy notes(&locale, &LocaleController::changed);
  waitTask(locale.choose(QString("fr")));
  QCOMPARE(store.values.value("language"), "fr");
  waitTask(locale.choose(QString("fr")));
  // Choosing "fr" a second time counts as a notification of its own.
  QCOMPARE(notes.size(), 2);
  waitTask(locale.choose(std::nullopt));
  QVERIFY(!store.values.contains("language"));
  QVERIFY(!locale.locale());
  QCOMPARE(notes.size(), 3);

  LocaleController restarted(store);
  // Stored after construction on purpose: the value is picked up by load, not by the constructor.
  store.values["language"] = "ru";
  waitTask(restarted.load());
  QCOMPARE(restarted.languageCode(), "ru");
}

void LocaleControllerTest::languageTableOrder() {
  MemoryKeyValueStore store;
  LocaleController locale(store);
  QStringList codes, names;
  for (const QVariant& entry : locale.languageTableValue()) {
    codes.append(entry.toMap().value("code").toString());
    names.append(entry.toMap().value("name").toString());
  }
  QCOMPARE(codes, (QStringList{"en", "ru", "hy", "fr", "de", "es"}));
  QCOMPARE(names, (QStringList{"English", "Русский", "Հայերեն", "Français", "Deutsch", "Español"}));
}

QTEST_GUILESS_MAIN(LocaleControllerTest)
