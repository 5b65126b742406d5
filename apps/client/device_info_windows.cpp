/*
 * Reads the device description straight from the registry's CurrentVersion key; describeDevice is
 * the default source of DeviceIdentity::load.
 */
#include <QSettings>

#include "device_identity.h"

namespace kestrune {

QString devicePlatform() { return "windows"; }

// Both fields stay unset, whatever the path.
DeviceInfo describeOsRelease(const QString&) { return {}; }

DeviceInfo describeDevice() {
  QSettings key(R"(HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion)",
                QSettings::NativeFormat);
  if (key.status() != QSettings::NoError) return {};
  QString display = key.value("DisplayVersion").toString();
  QString product = key.value("ProductName").toString();
  // Windows 11 still calls itself "Windows 10" in ProductName; its builds start at 22000.
  if (key.value("CurrentBuildNumber").toString().toInt() >= 22000) {
    product.replace("10", "11");
  }
  // A value missing from the key arrives here as an empty text, not as unset.
  return DeviceInfo{display, product};
}

}  // namespace kestrune
