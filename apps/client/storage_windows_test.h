/*
 * Windows secure-store tests whose order matters: later slots reuse the earlier file.
 */
#pragma once

#include <QObject>

class StorageWindowsTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void roundTripsAcrossRestarts();
  void fileIsSealedWithTheUsersKey();
  void damagedFileIsAStorageError();
};
