/*
 * Declares the test class; Qt Test runs its private slots in this order and uses each `_data` slot
 * to fill its namesake's table.
 */
#pragma once

#include <QObject>

class VpnControllerTest : public QObject {
  Q_OBJECT
 private slots:
  void triesServersInOrderUntilOneStarts();
  void problems_data();
  void problems();
  void failuresWithoutAProblem_data();
  void failuresWithoutAProblem();
  void locationChoiceAndRecentKeys();
  void disconnectedReportsWhileBusyAreIgnored();
  void restoresTheSessionAtStartUp();
  void reconnectIfKeysChanged();
  void preferences();
  void blockAdsAddsTheBlockRule();
};
