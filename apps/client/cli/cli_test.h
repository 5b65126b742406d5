/*
 * Declares the command-line test cases that Qt Test finds as slots.
 */
#pragma once

#include <QObject>

class CliTest : public QObject {
  Q_OBJECT
 private slots:
  void arguments_data();
  void arguments();
  void signInByCodeAndReadCommands();
  void telegramSignIn();
  void failuresAndExitCodes();
};
