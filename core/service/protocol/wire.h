#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/result.h"
#include "core/service/protocol/requests.h"
#include "core/service/protocol/status.h"

// The control protocol's records as they travel: one JSON object per line.
namespace kestrune::service {

using ordered_json = nlohmann::ordered_json;

inline constexpr const char* kBlockingMessage =
    "Another Windows user's VPN connection is on. Only they or an administrator can change it.";

struct ErrorBody {
  std::string Code;
  std::string Message;
};

// A request line's fixed members. Its "params" stay in the line: only the method that takes
// parameters decodes them (DecodeStartRequest).
struct Request {
  std::int64_t ID = 0;
  std::string Method;
  bool HasParams = false;
};

// Reads a request line. Nothing when the line is not one JSON object with an integer (or null)
// "id" and a string "method", or when "method" is absent or empty. Unknown keys are ignored;
// key names are matched exactly.
std::optional<Request> DecodeRequest(std::string_view line);

// Decodes the "params" of a request line (one that DecodeRequest accepted) as a "start"
// request: "params" null gives an empty request; absent or of the wrong shape fails with a
// description of the fault.
Result<StartRequest> DecodeStartRequest(std::string_view line);

// A status as the wire carries it: "state", then "since" and "session" when present. An empty
// state reads as "disconnected" with neither.
ordered_json StatusJson(const Status& status);

// One response line ({"id", "result", "error"?}) or event line ({"event":"status","status"}),
// line feed included. Nothing when the record cannot be marshalled.
std::optional<std::string> ResponseLine(std::int64_t id, const ordered_json& result,
                                        const std::optional<ErrorBody>& error);
std::optional<std::string> EventLine(const Status& status);

}  // namespace kestrune::service
