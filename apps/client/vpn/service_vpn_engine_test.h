/*
 * Declares the tests of the bridge-backed engine; Qt Test runs each private slot as one test, in
 * the order declared here.
 */
#pragma once

#include <QObject>

class EngineTest : public QObject {
  Q_OBJECT
 private slots:
  void idsStartAtOnePerBridgeAndOpenIsShared();
  void errorMapping();
  void serviceNotRunningEndsEveryCall();
  void endOfBridgeStatus();
  void outputEndsBeforeTheExitCode();
  void bridgeEndedBeforeItIsRead();
  void junkLinesAreDropped();
  void missingBridge();
  void startSendsListsInBase64();
  void traffic();
  void firstListenerStartsTheBridge();
  void destroyedWhileTheBridgeStarts();
};
