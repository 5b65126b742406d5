/*
 * Declares the tests of texts and languages as slots that Qt Test finds by itself, a slot ending
 * in _data filling the rows for its namesake.
 */
#pragma once

#include <QObject>

class L10nTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void textFilesAreComplete_data();
  void textFilesAreComplete();
  void compiledTextsAreComplete();
  void textsWithValuesInEveryLanguage();
  void typography_data();
  void typography();
  void englishTextsExactly();
  void valuesAreInsertedAsGiven();
  void languageInEffect_data();
  void languageInEffect();
  void lookupByLanguageCodeOnly();
  void languageTableMatchesTheTexts();
  void qmlFollowsTheLanguageInEffect();
};
