#pragma once

// L10n: the texts of the language in effect, for QML.
//
// QML (after L10n::registerQmlSingleton(&l10n), before the first component is loaded):
//
//   import Kestrune.L10n
//   Text { text: L10n.accessEnded }                  // a plain text is a property
//   Text { text: L10n.codeSent(email) }              // a text with values is a function,
//   Text { text: L10n.errorRateLimited(60) }         // values in the order of the key table
//   Text { text: L10n.localeName }                   // "en": the language in effect
//
// Every property notifies languageChanged when the language in effect changes, so bindings that
// read properties re-evaluate by themselves. A binding that only calls a function does not: QML
// does not see what a C++ function reads. Either the component is rebuilt on languageChanged
// (as the app shell does when the language changes), or the binding also reads a property:
//   text: (L10n.localeName, L10n.codeSent(email))
//
// C++: setLocale("ru") switches the language in effect (the locale controller calls it with
// the result of languageInEffect(), app_languages.h); texts() gives the typed set for C++ users
// such as the tray and the error messages. The members per key are generated from
// texts/app_en.ts (l10n_members.inc); the getters of the keys "connect" and "disconnect" are
// connectText() and disconnectText() in C++, so they do not hide QObject's members.

#include <QObject>
#include <QString>
#include <QStringView>

#include "app_localizations.h"

namespace kestrune {

class L10n : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString localeName READ localeName NOTIFY languageChanged)
#include "l10n_members.inc"

 public:
  // Starts in the language in effect for the device's preferred languages.
  explicit L10n(QObject* parent = nullptr);

  QString localeName() const { return texts_->localeName(); }
  const AppLocalizations& texts() const { return *texts_; }

  // Switches to the locale's language (a code such as "ru" or a name such as "ru-RU") and
  // notifies when it changed. A language the texts do not exist in changes nothing and gives
  // false.
  bool setLocale(QStringView localeName);

  // Makes `instance` the QML singleton L10n of the module Kestrune.L10n, version 1.0.
  static void registerQmlSingleton(L10n* instance);

 signals:
  void languageChanged();

 private:
  const AppLocalizations* texts_;
};

}  // namespace kestrune
