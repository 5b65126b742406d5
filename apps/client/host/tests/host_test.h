/*
 * Declares the Qt Test slots for the whole host; initTestCase() runs first, the others in the
 * order they are declared.
 */
#pragma once

#include <QObject>

class HostTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void windowAsTheUserSeesIt();
  void menuFollowsTheConnection();
  void signedOutMenuHasNoAction();
  void trayChannelReplies();
  void tooltipIsCut();
  void closeHidesToTrayAndClickRestores();
  void quitItemEndsTheHost();
  void closeWithoutTrayEndsTheHost();
  void secondStartShowsTheFirst();
};
