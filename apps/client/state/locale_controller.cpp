/*
 * Keeps the chosen language code in code_ and mirrors it to a key-value store, where an absent
 * entry means no choice. The codes that load accepts and the list for the picker both come from
 * languageTable.
 */
#include "state/locale_controller.h"

#include <QVariantMap>

#include "l10n/app_languages.h"

namespace kestrune {

LocaleController::LocaleController(KeyValueStore& store, QObject* parent)
    : QObject(parent), store_(store) {}

bool LocaleController::offered(const QString& code) {
  for (const LanguageName& entry : languageTable) {
    // The comparison is exact, so "DE" does not match "de".
    if (entry.code == code) return true;
  }
  return false;
}

std::optional<QLocale> LocaleController::locale() const {
  if (!code_) return std::nullopt;
  return QLocale(*code_);
}

QVariantList LocaleController::languageTableValue() const {
  QVariantList list;
  for (const LanguageName& entry : languageTable) {
    list.append(
        QVariantMap{{"code", entry.code.toString()}, {"name", entry.displayName.toString()}});
  }
  return list;
}

QCoro::Task<> LocaleController::load() {
  std::optional<QString> stored = co_await store_.read("language");
  // After this reset a stored code outside the table, such as "pt", ends as no choice; load emits
  // no changed signal.
  code_.reset();
  if (stored && offered(*stored)) code_ = *stored;
}

QCoro::Task<> LocaleController::choose(std::optional<QString> code) {
  code_ = code;
  if (code) {
    co_await store_.write("language", *code);
  } else {
    co_await store_.remove("language");
  }
  emit changed();
}

QCoro::QmlTask LocaleController::chooseAsync(const QString& code) {
  return qmlOutcome(choose(code.isEmpty() ? std::nullopt : std::optional<QString>(code)),
                    errorText);
}

}  // namespace kestrune
