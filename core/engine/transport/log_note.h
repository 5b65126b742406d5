#pragma once

#include <functional>
#include <string>

namespace kestrune::engine::transport {

// Where the transports write information lines; by default standard error. The instance points
// it at the engine's log.
void set_log_sink(std::function<void(const std::string&)> sink);
void log_info(const std::string& text);
// Writes text once per process for the given key.
void log_once(const std::string& key, const std::string& text);

}  // namespace kestrune::engine::transport
