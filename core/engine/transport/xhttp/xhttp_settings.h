#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core/common/result.h"

namespace kestrune::engine::transport {

// A number or a "from-to" range of the configuration; each use picks a value in it.
struct XhttpRange {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t pick() const;
};

enum class XhttpMode { auto_, packet_up, stream_up, stream_one };

// "xhttpSettings" of an outbound (with "extra" merged over it), as far as the client uses it.
struct XhttpSettings {
  std::string host;        // empty: the TLS name, else the server's address
  std::string path = "/";  // always begins and ends with "/"
  std::string query;       // the path's query, without "?"; sent on every request
  XhttpMode mode = XhttpMode::auto_;
  std::vector<std::pair<std::string, std::string>> headers;
  XhttpRange xPaddingBytes{100, 1000};
  bool noGRPCHeader = false;
  XhttpRange scMaxEachPostBytes{1000000, 1000000};
  XhttpRange scMinPostsIntervalMs{30, 30};
};

// Reads "xhttpSettings" (or its older name "splithttpSettings") of streamSettings. Fails with
// "config: ..." for values the client cannot honour.
Result<XhttpSettings> parse_xhttp_settings(const nlohmann::json& streamSettings);

const char* xhttp_mode_name(XhttpMode mode);

}  // namespace kestrune::engine::transport
