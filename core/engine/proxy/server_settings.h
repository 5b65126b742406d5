#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "core/common/result.h"
#include "core/engine/common/destination.h"

// Reading the server part of a proxy outbound's "settings".
namespace kestrune::engine::proxy {

struct ServerEntry {
  Address address;
  std::uint16_t port = 0;
  // Into the settings read: valid only while they are.
  const nlohmann::json* entry = nullptr;  // the server object
  const nlohmann::json* user = nullptr;   // its first "users" element (vnext form only)
};

// "settings" → "vnext"[0] with "address", "port" and "users"[0].
Result<ServerEntry> first_vnext(const nlohmann::json& settings, const std::string& protocol);
// "settings" → "servers"[0] with "address" and "port".
Result<ServerEntry> first_server(const nlohmann::json& settings, const std::string& protocol);

// A string member, or fallback when it is missing; "config: ..." when it is not a string.
Result<std::string> string_field(const nlohmann::json& object, const char* key,
                                 const std::string& protocol, std::string fallback = {});

using Uuid = std::array<std::uint8_t, 16>;
// A UUID in its text form, or a text of 1 to 30 characters mapped to a version-5 UUID (SHA-1 of
// the nil UUID followed by the text).
Result<Uuid> parse_user_id(const std::string& id, const std::string& protocol);

}  // namespace kestrune::engine::proxy
