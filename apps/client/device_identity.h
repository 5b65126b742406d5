#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

#include "storage.h"

namespace kestrune {

// What the platform tells about this machine. Any failure reads as no information.
struct DeviceInfo {
  std::optional<QString> osVersion;
  std::optional<QString> model;
};

// The platform's device description: Windows' display version and product name from the
// registry, or on Linux VERSION_ID and PRETTY_NAME of /etc/os-release.
DeviceInfo describeDevice();
// The os-release reading, split out for tests.
DeviceInfo describeOsRelease(const QString& path);

// "windows" or "linux".
QString devicePlatform();

using Headers = QList<QPair<QByteArray, QByteArray>>;

class DeviceIdentity {
 public:
  QString deviceId;
  QString platform;
  std::optional<QString> osVersion;
  std::optional<QString> model;
  std::optional<QString> abi;  // never known on these platforms

  // Reads "device_id" (making and storing a new one first when there is none) and asks the
  // platform for the device description.
  static QCoro::Task<DeviceIdentity> load(KeyValueStore& store,
                                          std::function<DeviceInfo()> describe = describeDevice);
  // A version-4 UUID in lower-case hexadecimal from the system's secure random source.
  static QString newDeviceId();

  // The device headers in their fixed order.
  Headers headers() const;
};

}  // namespace kestrune
