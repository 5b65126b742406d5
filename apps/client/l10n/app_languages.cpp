#include "app_languages.h"

#include <QLocale>
#include <algorithm>

namespace kestrune {

QString languageCode(QStringView localeName) {
  // QLocale knows the deprecated codes ("iw", "in", "ji") and reads both "en-GB" and "en_GB".
  const QLocale::Language language = QLocale(localeName.toString()).language();
  if (language != QLocale::C && language != QLocale::AnyLanguage) {
    return QLocale::languageToCode(language, QLocale::ISO639Part1 | QLocale::ISO639Part2);
  }
  // A language QLocale does not know still compares by its own code.
  qsizetype end = 0;
  while (end < localeName.size() && localeName[end].isLetter()) {
    ++end;
  }
  return localeName.left(end).toString().toLower();
}

bool isSupportedLanguage(QStringView localeName) {
  const QString code = languageCode(localeName);
  return std::find(supportedLocales.begin(), supportedLocales.end(), code) !=
         supportedLocales.end();
}

QString languageInEffect(const std::optional<QString>& chosen, const QStringList& preferred) {
  if (chosen && isSupportedLanguage(*chosen)) {
    return languageCode(*chosen);
  }
  for (const QString& name : preferred) {
    if (isSupportedLanguage(name)) {
      return languageCode(name);
    }
  }
  return supportedLocales.front().toString();
}

QStringList deviceLanguages() { return QLocale::system().uiLanguages(); }

}  // namespace kestrune
