/*
 * Declares the configuration tests that Qt Test runs as slots.
 */
#pragma once

#include <QObject>

class ConfigTest : public QObject {
  Q_OBJECT
 private slots:
  void environmentOverridesTheBuild();
  void badAddressesFail();
};
