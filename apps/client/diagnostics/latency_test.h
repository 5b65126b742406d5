/*
 * Declares private slots that Qt Test can run as cases, with failedHandshakeEndsAtOnce_data
 * feeding rows to the slot it is named after.
 */
#pragma once

#include <QObject>

class LatencyTest : public QObject {
  Q_OBJECT
 private slots:
  void tcpLatencyAgainstListeners();
  void probeClassification();
  void failedHandshakeEndsAtOnce_data();
  void failedHandshakeEndsAtOnce();
  void refusedConnectionEndsAtOnce();
  void measureRunsOnceInTwoMinutes();
  void checkServersKeepsOrder();
  void advice();
  void reportRows();
};
