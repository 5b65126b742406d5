/*
 * Copies API records into string-keyed maps and lists, so that what a screen holds does not depend
 * on the record's lifetime.
 */
#include "records_qml.h"

namespace kestrune::ui {
namespace {

// QVariantMap sorts by key, so the languages come out in a fixed order whatever the order of the
// hash.
QVariantMap namesToVariant(const QHash<QString, QString>& names) {
  QVariantMap map;
  for (auto it = names.begin(); it != names.end(); ++it) map.insert(it.key(), it.value());
  return map;
}

}  // namespace

QVariantMap locationToVariant(const AppServer& server) {
  return {{"key", server.locationKey()},
          {"name", server.name},
          {"countryCode", server.countryCode.value_or(QString())}};
}

QVariantMap comingSoonToVariant(const ComingSoonLocation& location) {
  return {{"countryCode", location.countryCode}, {"names", namesToVariant(location.names)}};
}

QVariantMap countryToVariant(const Country& country) {
  return {{"code", country.code},
          {"names", namesToVariant(country.names)},
          {"trialDays", country.trialDays},
          {"featured", country.featured}};
}

// The input order is kept, and an empty list stays empty.
QVariantList countriesToVariant(const QList<Country>& countries) {
  QVariantList list;
  for (const Country& c : countries) list.append(countryToVariant(c));
  return list;
}

}  // namespace kestrune::ui
