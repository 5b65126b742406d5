/*
 * Declares the slots QtTest runs, with `addresses` called once per `addresses_data` row.
 */
#pragma once

#include <QObject>

class SignInFlowTest : public QObject {
  Q_OBJECT
 private slots:
  void addresses_data();
  void addresses();
  void codeStepsCountdownAndErrors();
  void telegramPollSignsIn();
  void telegramExpiry();
  void errorFollowsTheLanguage();
};
