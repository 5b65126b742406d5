/*
 * Builds the device's identity from a stored id and the platform's description, and turns it into
 * header pairs. load fills the fields that headers reads.
 */
#include "device_identity.h"

#include <QRandomGenerator>

#include "config.h"

namespace kestrune {

QString DeviceIdentity::newDeviceId() {
  quint8 bytes[16];
  for (auto& b : bytes) b = static_cast<quint8>(QRandomGenerator::system()->bounded(256));
  // The top four bits of byte 6 become 0100 for version 4 (0xAB turns into 0x4B), and the top two
  // of byte 8 become 10 for the UUID variant.
  bytes[6] = (bytes[6] & 0x0F) | 0x40;
  bytes[8] = (bytes[8] & 0x3F) | 0x80;
  QString hex = QByteArray(reinterpret_cast<const char*>(bytes), 16).toHex();
  return hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-' +
         hex.mid(20, 12);
}

QCoro::Task<DeviceIdentity> DeviceIdentity::load(KeyValueStore& store,
                                                 std::function<DeviceInfo()> describe) {
  DeviceIdentity identity;
  std::optional<QString> stored = co_await store.read("device_id");
  if (stored) {
    identity.deviceId = *stored;
  } else {
    identity.deviceId = newDeviceId();
    // Written before load returns, so that later loads read the same id.
    co_await store.write("device_id", identity.deviceId);
  }
  identity.platform = devicePlatform();
  try {
    DeviceInfo info = describe();
    identity.osVersion = info.osVersion;
    identity.model = info.model;
  } catch (...) {
    // No description: the two headers are left out.
  }
  co_return identity;
}

Headers DeviceIdentity::headers() const {
  Headers h;
  h.emplaceBack("x-device-id", deviceId.toUtf8());
  h.emplaceBack("x-device-platform", platform.toUtf8());
  // An unset value leaves its header out, while an empty text still adds one.
  if (osVersion) h.emplaceBack("x-device-os-version", osVersion->toUtf8());
  if (model) h.emplaceBack("x-device-model", model->toUtf8());
  h.emplaceBack("x-app-version", kAppVersion);
  return h;
}

}  // namespace kestrune
