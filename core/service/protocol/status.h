#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/common/control_names.h"

namespace kestrune::service {

inline constexpr const char* kDisconnected = control::kStateDisconnected;
inline constexpr const char* kConnecting = control::kStateConnecting;
inline constexpr const char* kConnected = control::kStateConnected;
inline constexpr const char* kDisconnecting = control::kStateDisconnecting;

// The connection status as published and as sent on the wire ("state", "since", "session").
// An empty state reads as "disconnected" with neither "since" nor "session".
struct Status {
  std::string State;
  std::optional<std::int64_t> Since;   // Unix milliseconds; only when connected
  std::optional<std::string> Session;  // only when connected

  bool operator==(const Status&) const = default;
};

}  // namespace kestrune::service
