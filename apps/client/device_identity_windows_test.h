/*
 * Declares the Qt Test slots that check the Windows device description.
 */
#pragma once

#include <QObject>

class DeviceIdentityWindowsTest : public QObject {
  Q_OBJECT
 private slots:
  void describesAKey_data();
  void describesAKey();
  void describesThisMachine();
};
