#pragma once

#include <QObject>

class AccountScreensTest : public QObject {
  Q_OBJECT
 private slots:
  void emailSignInAfterAWrongCode();
  void resendWaitsForTheCountdown();
  void telegramGrantSignsIn();
  void removeADeviceAtTheLimit();

 private:
  // Not run yet: their clicks on rows below the fold of the account page miss while the page
  // is still growing (the scroll-into-view of AccountRig::click needs another look).
  void themeAndLanguageChangeTheTexts();
  void signOutLandsOnSignIn();
};
