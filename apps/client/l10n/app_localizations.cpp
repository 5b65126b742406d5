/*
 * Loads one text file per language from the resources and finds texts in it by key. The lookups
 * reduce a locale name to its language code and return the shared set for it.
 */
#include "app_localizations.h"

#include <QLocale>
#include <QLoggingCategory>

#include "app_languages.h"

namespace kestrune {

namespace {
Q_LOGGING_CATEGORY(l10nLog, "kestrune.l10n")
}

AppLocalizations::AppLocalizations(QStringView languageCode)
    : localeName_(languageCode.toString()) {
  const QString file = QStringLiteral(":/l10n/app_%1.qm").arg(localeName_);
  // A failed load is only logged: the set still exists, and each text asked of it then comes back
  // empty and is logged too.
  if (!translator_.load(file)) {
    qCCritical(l10nLog, "texts: cannot load %s", qPrintable(file));
  }
}

AppLocalizations::~AppLocalizations() = default;

QString AppLocalizations::text(const char* id) const {
  // The texts are compiled by id: no context, the key is the "source".
  QString text = translator_.translate(nullptr, id);
  if (text.isEmpty()) {
    qCCritical(l10nLog, "texts: %s has no text in %s", id, qPrintable(localeName_));
  }
  return text;
}

const AppLocalizations* lookupAppLocalizations(QStringView localeName) {
  // All six sets are built on the first call, whichever language is asked for, and later calls
  // reuse them.
  static const AppLocalizationsDe de;
  static const AppLocalizationsEn en;
  static const AppLocalizationsEs es;
  static const AppLocalizationsFr fr;
  static const AppLocalizationsHy hy;
  static const AppLocalizationsRu ru;
  static const AppLocalizations* const sets[] = {&de, &en, &es, &fr, &hy, &ru};
  const QString code = languageCode(localeName);
  for (const AppLocalizations* set : sets) {
    if (set->localeName() == code) {
      return set;
    }
  }
  return nullptr;
}

const AppLocalizations* lookupAppLocalizations(const QLocale& locale) {
  return lookupAppLocalizations(QLocale::languageToCode(locale.language()));
}

}  // namespace kestrune
