/*
 * Declares Qt Test slots, with loads_data supplying the rows for loads.
 */
#pragma once

#include <QObject>

class LocaleControllerTest : public QObject {
  Q_OBJECT
 private slots:
  void loads_data();
  void loads();
  void chooseStoresAndAlwaysNotifies();
  void languageTableOrder();
};
