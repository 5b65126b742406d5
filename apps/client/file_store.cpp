/*
 * Keeps string values in a JSON object held in memory and mirrored to one file, with optional
 * transforms of the bytes on the way in and out. Reads, writes and removals first call load(),
 * which parses the file once; a change then goes into the object, and save() writes the whole of
 * it.
 */
#include "file_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace kestrune {

FileKeyValueStore::FileKeyValueStore(QString path, Transform seal, Transform unseal)
    : path_(std::move(path)), seal_(std::move(seal)), unseal_(std::move(unseal)) {}

// A missing file counts as an empty store. loaded_ is set only on success, so after an exception
// the next call tries the file again.
void FileKeyValueStore::load() {
  if (loaded_) return;
  QFile file(path_);
  if (!file.exists()) {
    loaded_ = true;
    return;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    throw StorageError("store: cannot read " + path_.toStdString() + ": " +
                       file.errorString().toStdString());
  }
  QByteArray bytes = file.readAll();
  if (unseal_) bytes = unseal_(bytes);
  QJsonParseError error{};
  QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  // Throwing here keeps write() from reaching save(), which would replace the unreadable file with
  // a nearly empty one.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    throw StorageError("store: " + path_.toStdString() + " is damaged");
  }
  values_ = doc.object();
  loaded_ = true;
}

void FileKeyValueStore::save() {
  QFileInfo info(path_);
  QDir dir = info.dir();
  if (!dir.exists()) {
    if (!dir.mkpath(".")) throw StorageError("store: cannot create " + dir.path().toStdString());
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly)) {
    throw StorageError("store: cannot write " + path_.toStdString() + ": " +
                       file.errorString().toStdString());
  }
  // Owner-only before any byte is written.
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  QByteArray bytes = QJsonDocument(values_).toJson(QJsonDocument::Compact);
  if (seal_) bytes = seal_(bytes);
  file.write(bytes);
  // commit() also fails if the write above did, and the previous file stays in place until it
  // succeeds.
  if (!file.commit()) {
    throw StorageError("store: cannot write " + path_.toStdString() + ": " +
                       file.errorString().toStdString());
  }
}

QCoro::Task<std::optional<QString>> FileKeyValueStore::read(QString key) {
  load();
  auto it = values_.constFind(key);
  if (it == values_.constEnd() || !it->isString()) co_return std::nullopt;
  co_return it->toString();
}

QCoro::Task<> FileKeyValueStore::write(QString key, QString value) {
  load();
  values_.insert(key, value);
  save();
  co_return;
}

QCoro::Task<> FileKeyValueStore::remove(QString key) {
  load();
  // An absent key leaves the file untouched.
  if (!values_.contains(key)) co_return;
  values_.remove(key);
  save();
}

}  // namespace kestrune
