/*
 * Declares the Qt Test slots for the session: starting with and without a token, signing in and
 * out, account actions and the country list.
 */
#pragma once

#include <QObject>

class SessionControllerTest : public QObject {
  Q_OBJECT
 private slots:
  void startsSignedOutWithoutARequest();
  void storedTokenOfflineStaysSignedIn();
  void rejectedStoredTokenSignsOutAndForgets();
  void codeSignInWrongThenRightAndResendLimits();
  void telegramGrantAndExpiry();
  void trialAndCodesRefreshTheAccount();
  void unauthorizedMidSessionClearsAndForgets();
  void signOutWhileOffline();
  void countriesAreFetchedOnce();
};
