/*
 * Declares a Qt Test class; its private slots run as tests in declaration order.
 */
#pragma once

#include <QObject>

class ApiSandboxTest : public QObject {
  Q_OBJECT
 private slots:
  void untrustedCertificateIsANetworkFailure();
  void emailSignInTrialAndServers();
  void deviceLimitCarriesTheDevices();
  void telegramConfirmation();
  void updatesAndCodes();
};
