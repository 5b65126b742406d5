/*
 * Declares the slots QtTest runs; `offers` runs once for each row that `offers_data` adds.
 */
#pragma once

#include <QObject>

class UpdateControllerTest : public QObject {
  Q_OBJECT
 private slots:
  void offers_data();
  void offers();
  void dismissSurvivesARestartUntilANewVersion();
  void checksAtMostEverySixHours();
  void offlineKeepsTheOffer();
  void downloadUrlFollowsTheAnsweringAddress();
  void requiredByTheSandbox();
};
