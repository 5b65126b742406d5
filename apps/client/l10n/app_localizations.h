#pragma once

// The texts of the user interface, one set per language, one accessor per key.
//
//   const AppLocalizations* texts = lookupAppLocalizations(u"en-GB");  // the English set
//   texts->accessEnded();             // "Your access has ended"
//   texts->errorRateLimited(60);      // "Wait 60 seconds before asking for a new code."
//
// A plain text is a getter; a text with values is a function taking the values in order
// (integers are written in plain decimal digits, text values arrive formatted by the caller).
// The accessors are generated from texts/app_en.ts; the texts of each language live in
// texts/app_<code>.ts and are compiled into the library. Every language has every key (a test
// checks it), so there is no fallback from one language to another. QML reads the texts of the
// language in effect through the L10n object (l10n.h).
//
// A new key is a new message in every texts/app_<code>.ts: its id is the key, its source the
// English text, and a text with values names them in its comment ("%1 = days (integer),
// %2 = date (text)"), which gives the accessor's parameters.

#include <QString>
#include <QStringView>
#include <QTranslator>
#include <vector>

class QLocale;

namespace kestrune {

class AppLocalizations {
 public:
  virtual ~AppLocalizations();
  AppLocalizations(const AppLocalizations&) = delete;
  AppLocalizations& operator=(const AppLocalizations&) = delete;

  // The canonical name of the set's locale, its language code (for example "en").
  QString localeName() const { return localeName_; }

#include "app_localizations_accessors.inc"

 protected:
  explicit AppLocalizations(QStringView languageCode);

 private:
  QString text(const char* id) const;

  QString localeName_;
  QTranslator translator_;
};

class AppLocalizationsDe final : public AppLocalizations {
 public:
  AppLocalizationsDe() : AppLocalizations(u"de") {}
};

class AppLocalizationsEn final : public AppLocalizations {
 public:
  AppLocalizationsEn() : AppLocalizations(u"en") {}
};

class AppLocalizationsEs final : public AppLocalizations {
 public:
  AppLocalizationsEs() : AppLocalizations(u"es") {}
};

class AppLocalizationsFr final : public AppLocalizations {
 public:
  AppLocalizationsFr() : AppLocalizations(u"fr") {}
};

class AppLocalizationsHy final : public AppLocalizations {
 public:
  AppLocalizationsHy() : AppLocalizations(u"hy") {}
};

class AppLocalizationsRu final : public AppLocalizations {
 public:
  AppLocalizationsRu() : AppLocalizations(u"ru") {}
};

// The text set of the locale's language, by language code alone (country and script are not
// looked at; deprecated codes are mapped); null for a language the texts do not exist in. The
// sets live for the whole process.
const AppLocalizations* lookupAppLocalizations(QStringView localeName);
const AppLocalizations* lookupAppLocalizations(const QLocale& locale);

// Every key with its number of values, in the order of the English text file.
struct TextKey {
  const char* id;
  int parameters;
};
const std::vector<TextKey>& textKeys();

}  // namespace kestrune
