#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <optional>

namespace kestrune {

struct LanguageName {
  QStringView code;
  QStringView displayName;
};

// The languages offered in the language picker, in its order, each named in its own language.
inline constexpr std::array<LanguageName, 6> languageTable{{
    {u"en", u"English"},
    {u"ru", u"Русский"},
    {u"hy", u"Հայերեն"},
    {u"fr", u"Français"},
    {u"de", u"Deutsch"},
    {u"es", u"Español"},
}};

// The languages the texts exist in, as language codes; the first is the fallback.
inline constexpr std::array<QStringView, 6> supportedLocales{u"de", u"en", u"es",
                                                             u"fr", u"hy", u"ru"};

// The current language code of a locale name ("en-GB", "hy_AM.UTF-8", "iw" give "en", "hy",
// "he"); country, script and codeset are dropped. Empty for a name without a language.
QString languageCode(QStringView localeName);

// Whether the texts exist in the locale name's language.
bool isSupportedLanguage(QStringView localeName);

// The language in effect, one of supportedLocales: the chosen language when there is one (and
// it is supported), else the first of the device's preferred languages (in its order) whose
// language code is supported, else the fallback, German.
QString languageInEffect(const std::optional<QString>& chosen, const QStringList& preferred);

// The device's preferred languages, most preferred first (for example "en-GB", "en").
QStringList deviceLanguages();

}  // namespace kestrune
