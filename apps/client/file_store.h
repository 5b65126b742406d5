#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <functional>

#include "storage.h"

namespace kestrune {

// All values in one JSON file, rewritten atomically on every change. The file and its folder
// are created readable by the owner only. `seal`/`unseal` transform the file's bytes (the
// identity on Linux, where the file mode protects it; the user's data-protection key on Windows).
class FileKeyValueStore : public KeyValueStore {
 public:
  using Transform = std::function<QByteArray(const QByteArray&)>;

  explicit FileKeyValueStore(QString path, Transform seal = {}, Transform unseal = {});

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;

  const QString& path() const { return path_; }

 private:
  void load();
  void save();

  QString path_;
  Transform seal_, unseal_;
  bool loaded_ = false;
  QJsonObject values_;
};

}  // namespace kestrune
