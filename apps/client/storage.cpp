/*
 * Serves test values from a hash and hands the secure store's calls to the backend its constructor
 * chose, whose errors pass through to the caller.
 */
#include "storage.h"

namespace kestrune {

QCoro::Task<std::optional<QString>> MemoryKeyValueStore::read(QString key) {
  auto it = values.constFind(key);
  // Keeps a missing key distinct from a stored empty text, which comes back as a value.
  if (it == values.constEnd()) co_return std::nullopt;
  co_return QString(*it);
}

QCoro::Task<> MemoryKeyValueStore::write(QString key, QString value) {
  values.insert(key, value);
  co_return;
}

QCoro::Task<> MemoryKeyValueStore::remove(QString key) {
  values.remove(key);
  co_return;
}

QCoro::Task<std::optional<QString>> SecureKeyValueStore::read(QString key) {
  co_return co_await backend_->read(key);
}

QCoro::Task<> SecureKeyValueStore::write(QString key, QString value) {
  co_await backend_->write(key, value);
}

QCoro::Task<> SecureKeyValueStore::remove(QString key) { co_await backend_->remove(key); }

QString SecureKeyValueStore::backendName() const { return backendName_; }

SecureKeyValueStore::~SecureKeyValueStore() = default;

}  // namespace kestrune
