/*
 * Declares the Qt Test slots for the account screens; QTest finds them through the meta-object and
 * runs init before each test.
 */
#pragma once

#include <QObject>

class AccountScreensTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void emailSignInAfterAWrongCode();
  void resendWaitsForTheCountdown();
  void telegramGrantSignsIn();
  void removeADeviceAtTheLimit();
  void themeAndLanguageChangeTheTexts();
  void languageSheetByKeyboard();
  void signOutLandsOnSignIn();
  void redeemCodes();
  void copyTheInvitation();
  void plansOpenInTheBrowser();
};
