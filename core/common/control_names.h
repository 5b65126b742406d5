#pragma once

// The names of the control protocol as both its ends write and read them: the service's wire
// code and the app's bridge client. Plain constants with no dependencies, so either side can
// include this header as it stands. docs/control-protocol.md describes the protocol.
namespace kestrune::control {

// Methods (compared exactly, letter case included).
inline constexpr const char* kMethodStart = "start";
inline constexpr const char* kMethodStop = "stop";
inline constexpr const char* kMethodForget = "forget";  // handled exactly like "stop"
inline constexpr const char* kMethodStatus = "status";
inline constexpr const char* kMethodTraffic = "traffic";

// The one event: the value of "event" in every unsolicited line.
inline constexpr const char* kEventStatus = "status";

// The connection states of a status record's "state".
inline constexpr const char* kStateDisconnected = "disconnected";
inline constexpr const char* kStateConnecting = "connecting";
inline constexpr const char* kStateConnected = "connected";
inline constexpr const char* kStateDisconnecting = "disconnecting";

// Error codes of an error's "code".
inline constexpr const char* kErrorBadRequest = "BAD_REQUEST";
inline constexpr const char* kErrorStartFailed = "START_FAILED";
// Known to the app (it fails the call as "service unavailable" with the error's message); the
// service sends no such code today.
inline constexpr const char* kErrorUnavailable = "UNAVAILABLE";

}  // namespace kestrune::control
