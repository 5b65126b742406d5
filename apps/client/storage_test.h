/*
 * Declares the store and device identity tests; Qt Test runs each private slot as a test.
 */
#pragma once

#include <QObject>

class StorageTest : public QObject {
  Q_OBJECT
 private slots:
  void memoryStoreDeletesMissingKeys();
  void fileStoreIsOwnerOnlyAndSurvivesRestarts();
  void secureStoreRoundTrip();
  void deviceIdIsAVersion4Uuid();
  void deviceIdIsWrittenOnceAndKept();
  void deviceDescriptionFromOsRelease();
};
