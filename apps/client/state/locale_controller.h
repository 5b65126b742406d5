#pragma once

#include <QList>
#include <QLocale>
#include <QObject>
#include <QVariantList>
#include <optional>

#include "app_scope_task.h"
#include "storage.h"

namespace kestrune {

// The language the user chose, or none for the device language; stored as "language" = the
// language code, nothing stored for the device language.
class LocaleController : public QObject {
  Q_OBJECT
  // The chosen language code, or "" for the device language.
  Q_PROPERTY(QString language READ languageCode NOTIFY changed)
  // [{"code", "name"}] in the order of the language picker.
  Q_PROPERTY(QVariantList languageTable READ languageTableValue CONSTANT)
 public:
  explicit LocaleController(KeyValueStore& store, QObject* parent = nullptr);

  // Whether the language picker offers the code (the table of l10n/app_languages.h).
  static bool offered(const QString& code);

  // A language-only locale, or none for the device language.
  std::optional<QLocale> locale() const;
  const std::optional<QString>& code() const { return code_; }
  QString languageCode() const { return code_.value_or(QString()); }
  QVariantList languageTableValue() const;

  QCoro::Task<> load();
  // Sets the language (none for the device language), stores it, then notifies, even when
  // nothing changed. The code is taken as given: callers pass table codes or none.
  QCoro::Task<> choose(std::optional<QString> code);

  // "" chooses the device language.
  Q_INVOKABLE QCoro::QmlTask chooseAsync(const QString& code);

  ErrorText errorText;

 signals:
  void changed();

 private:
  KeyValueStore& store_;
  std::optional<QString> code_;
};

}  // namespace kestrune
