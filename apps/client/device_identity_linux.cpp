// Linux: the device description from /etc/os-release.
#include <QFile>
#include <QHash>

#include "device_identity.h"

namespace kestrune {

QString devicePlatform() { return "linux"; }

DeviceInfo describeOsRelease(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QHash<QString, QString> fields;
  while (!file.atEnd()) {
    QString line = QString::fromUtf8(file.readLine()).trimmed();
    int eq = line.indexOf('=');
    if (line.startsWith('#') || eq <= 0) continue;
    QString value = line.mid(eq + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.mid(1, value.size() - 2);
    }
    fields.insert(line.left(eq), value);
  }
  // Present file, missing value: the empty text, as for a missing registry value.
  return DeviceInfo{fields.value("VERSION_ID"), fields.value("PRETTY_NAME")};
}

DeviceInfo describeDevice() { return describeOsRelease("/etc/os-release"); }

}  // namespace kestrune
