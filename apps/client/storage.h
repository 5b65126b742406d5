#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>

namespace kestrune {

// Text values under text keys, kept across runs. Removing a missing key is no error.
class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<> write(QString key, QString value) = 0;
  // The store's "delete" operation (a reserved word in C++).
  virtual QCoro::Task<> remove(QString key) = 0;
};

// Keeps everything in memory; for tests.
class MemoryKeyValueStore : public KeyValueStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;

  // Synchronous access for test set-up and checks.
  QHash<QString, QString> values;
};

// Failure of the platform's secure storage.
class StorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The per-user secure store of this platform. On Linux the Secret Service when one runs,
// else a file in the per-user data folder that only the user can read; on Windows a file
// sealed with the user's data-protection key.
class SecureKeyValueStore : public KeyValueStore {
 public:
  SecureKeyValueStore();
  ~SecureKeyValueStore() override;
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;

  // Which backend serves this store ("secret-service", "file", "dpapi-file"), for logs.
  QString backendName() const;

 private:
  std::unique_ptr<KeyValueStore> backend_;
  QString backendName_;
};

}  // namespace kestrune
