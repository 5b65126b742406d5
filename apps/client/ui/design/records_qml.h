#pragma once

#include <QVariantMap>

#include "api/records.h"

namespace kestrune::ui {

// API records as the plain objects that screens read:
//   location:    {key, name, countryCode}            (countryCode "" when the server has none)
//   coming soon: {countryCode, names: {language: name}}
//   country:     {code, names: {language: name}, trialDays, featured}
QVariantMap locationToVariant(const AppServer& server);
QVariantMap comingSoonToVariant(const ComingSoonLocation& location);
QVariantMap countryToVariant(const Country& country);
QVariantList countriesToVariant(const QList<Country>& countries);

}  // namespace kestrune::ui
