/*
 * Declares the Qt Test slots that check the tray bridge's updates and its handling of toggles.
 */
#pragma once

#include <QObject>

class TrayBridgeTest : public QObject {
  Q_OBJECT
 private slots:
  void equalMapsAreNotSentAgain();
  void languageChangeSendsNewTexts();
  void toggleWhileLoadingConnectsOnceSignedIn();
  void toggleWhileLoadingIsDroppedWhenSignedOut();
  void toggleDuringAttemptStopsIt();
};
