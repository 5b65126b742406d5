/*
 * Declares a Qt Test class: every private slot here runs as a test, except init, which Qt Test
 * calls before each test and each data row, and the _data slots, which supply rows to the test of
 * the same name.
 */
#pragma once

#include <QObject>

class HomeTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void mainCard_data();
  void mainCard();
  void offlineRetry();
  void trialStart();
  void trialFailure();
  void accessChip_data();
  void accessChip();
  void connectAndDisconnect();
  void connectingAndDisconnecting();
  void elapsedTime();
  void keyboard();
  void problemCards_data();
  void problemCards();
  void deviceLimitCard();
  void locationTile_data();
  void locationTile();
  void favouriteChips();
  void autoConnect();
  void measuresLatencyWhenIdle();
  void checkRunsAtOnce_data();
  void checkRunsAtOnce();
  void checkAsksToDisconnectFirst();
  void reportToSandbox();
};
