#pragma once

#include <QString>

#include "device_identity.h"

namespace kestrune {

// The registry key whose "DisplayVersion", "ProductName" and "CurrentBuildNumber" describe
// this Windows.
inline constexpr auto kWindowsVersionKey =
    R"(HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion)";

// The description read from a key laid out like kWindowsVersionKey; split out for tests.
// A missing value reads as the empty text, a missing key as no information.
DeviceInfo describeWindowsKey(const QString& key);

}  // namespace kestrune
