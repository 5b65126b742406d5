#pragma once

#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

#include "api/api_client.h"
#include "app_scope_task.h"
#include "storage.h"

namespace kestrune {

// Newer versions of the app: whether one is offered or required, which offer the user
// dismissed (stored as "update_dismissed"), and where the installer is.
class UpdateController : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool offered READ offered NOTIFY changed)
  Q_PROPERTY(bool required READ required NOTIFY changed)
  Q_PROPERTY(QString currentVersion READ currentVersionText CONSTANT)
  // The version on offer, or "" without an offer.
  Q_PROPERTY(QString offerVersion READ offerVersion NOTIFY changed)
  // The installer's address; empty without an offer or without a download path.
  Q_PROPERTY(QUrl downloadUrl READ downloadUrlValue NOTIFY changed)
 public:
  // Checks are made only when `platform` is set.
  UpdateController(std::optional<QString> abi, ApiClient& api, std::optional<QString> platform,
                   KeyValueStore& store, QObject* parent = nullptr);

  const QString currentVersion;
  const std::optional<QString> platform;
  const std::optional<QString> abi;
  // The clock of the six-hour rule; replaceable for tests.
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

  const std::optional<AppUpdate>& offer() const { return offer_; }
  const std::optional<QString>& dismissedVersion() const { return dismissedVersion_; }
  const std::optional<QDateTime>& lastChecked() const { return lastChecked_; }
  bool offered() const;
  bool required() const;
  std::optional<QUrl> downloadUrl() const;

  QCoro::Task<> load();
  // Asks the API unless an answered check is younger than six hours (`force` asks anyway).
  // API failures end it quietly; other failures pass on.
  QCoro::Task<> check(bool force = false);
  QCoro::Task<> dismiss();

  Q_INVOKABLE QCoro::QmlTask checkAsync(bool force = false);
  Q_INVOKABLE QCoro::QmlTask dismissAsync();

  QString currentVersionText() const { return currentVersion; }
  QString offerVersion() const { return offer_ ? offer_->version : QString(); }
  QUrl downloadUrlValue() const { return downloadUrl().value_or(QUrl()); }

  ErrorText errorText;

 signals:
  void changed();

 private:
  ApiClient& api_;
  KeyValueStore& store_;
  std::optional<AppUpdate> offer_;
  std::optional<QString> dismissedVersion_;
  std::optional<QDateTime> lastChecked_;
};

}  // namespace kestrune
