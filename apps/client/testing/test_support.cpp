/*
 * Reads and writes whole files for tests; a file that cannot be opened for writing ends the
 * process.
 */
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestrune::testing {

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  f.write(bytes);
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  // An unreadable file looks the same as an empty one.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace kestrune::testing
