/*
 * Keeps a pointer to the text set in effect and moves it when another language is set, which makes
 * QML read the texts again.
 */
#include "l10n.h"

#include <QtQml/qqml.h>

#include "app_languages.h"

namespace kestrune {

// languageInEffect gives only supported codes, so texts_ is never null.
L10n::L10n(QObject* parent)
    : QObject(parent),
      texts_(lookupAppLocalizations(languageInEffect(std::nullopt, deviceLanguages()))) {}

bool L10n::setLocale(QStringView localeName) {
  const AppLocalizations* texts = lookupAppLocalizations(localeName);
  if (texts == nullptr) {
    return false;
  }
  // Sets are shared per language, so "ru" and "ru-RU" give equal pointers and no signal.
  if (texts != texts_) {
    texts_ = texts;
    emit languageChanged();
  }
  return true;
}

void L10n::registerQmlSingleton(L10n* instance) {
  qmlRegisterSingletonInstance("Kestrune.L10n", 1, 0, "L10n", instance);
}

}  // namespace kestrune
