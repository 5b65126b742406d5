/*
 * Declares the shell's tests as private slots, which Qt Test finds by name and runs in this order,
 * feeding each test the rows of its _data twin.
 */
#pragma once

#include <QObject>

class ShellTest : public QObject {
  Q_OBJECT
 private slots:
  /* Runs before every test and before every data row. */
  void init();
  void firstScreen_data();
  void firstScreen();
  void splashWhileTheSessionLoads();
  void requiredUpdateComesAndGoesWhileSignedIn();
  void switchesCrossFadeUnlessMotionIsReduced();
  void homeKeepsItsCardWhileItFadesOutAfterSignOut();
  void themeAndLanguageFollowTheControllers();
  void introPagesByKeyboard();
  void introSwipeAndGetStarted();
  void updateScreenDownloads_data();
  void updateScreenDownloads();
  void updateCardLaterAndDownload();
  void supportSendsAndConfirms_data();
  void supportSendsAndConfirms();
  void supportKeepsTheMessageOnFailure();
};
