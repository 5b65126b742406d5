/*
 * Declares the tests for the configuration builder and the rule files; Qt Test runs the private
 * slots in the order declared.
 */
#pragma once

#include <QObject>

class XrayConfigTest : public QObject {
  Q_OBJECT
 private slots:
  void wholeConfigurationInKeyOrder();
  void rulesSplitByKind();
  void presentTagStaysInPlace();
  void prepareConcatenatesListsInRuleOrder();
  void prepareSkipsMalformedAndMissingRules();
  void prepareWithNoRulesWritesEmptyFiles();
  void prepareFailsWhenTheFolderCannotBeMade();
};
