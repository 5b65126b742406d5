/*
 * Declares the AppScope tests; Qt Test runs the private slots in order.
 */
#pragma once

#include <QObject>

class AppScopeTest : public QObject {
  Q_OBJECT
 private slots:
  void screensReachTheOneContainer();
  void operationsResolveToOutcomes();
};
