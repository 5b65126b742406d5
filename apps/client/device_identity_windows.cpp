// Windows: the device description from the registry's CurrentVersion key.
#include "device_identity_windows.h"

#include <QSettings>

namespace kestrune {

QString devicePlatform() { return "windows"; }

DeviceInfo describeOsRelease(const QString&) { return {}; }

DeviceInfo describeWindowsKey(const QString& path) {
  // QSettings would report an absent key as an empty one; ask the parent whether it is there.
  int cut = path.lastIndexOf('\\');
  QSettings parent(path.left(cut), QSettings::NativeFormat);
  if (parent.status() != QSettings::NoError ||
      !parent.childGroups().contains(path.mid(cut + 1), Qt::CaseInsensitive)) {
    return {};
  }
  QSettings key(path, QSettings::NativeFormat);
  QString display = key.value("DisplayVersion").toString();
  QString product = key.value("ProductName").toString();
  // Windows 11 still calls itself "Windows 10" in ProductName; its builds start at 22000.
  if (key.value("CurrentBuildNumber").toString().toInt() >= 22000) {
    product.replace("10", "11");
  }
  return DeviceInfo{display, product};
}

DeviceInfo describeDevice() { return describeWindowsKey(kWindowsVersionKey); }

}  // namespace kestrune
