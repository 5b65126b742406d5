/*
 * Sends information lines to a replaceable sink, or to standard error when none is set. One mutex
 * guards the sink and the set of used keys, and it is held while the sink runs, so a sink must not
 * log through these functions.
 */
#include "core/engine/transport/log_note.h"

#include <iostream>
#include <mutex>
#include <set>

namespace kestrune::engine::transport {

namespace {

std::mutex& mutex() {
  static std::mutex m;
  return m;
}

std::function<void(const std::string&)>& sink() {
  static std::function<void(const std::string&)> s;
  return s;
}

}  // namespace

void set_log_sink(std::function<void(const std::string&)> s) {
  std::lock_guard lock(mutex());
  sink() = std::move(s);
}

void log_info(const std::string& text) {
  std::lock_guard lock(mutex());
  if (sink())
    sink()(text);
  else
    std::cerr << text << '\n';
}

void log_once(const std::string& key, const std::string& text) {
  static std::set<std::string> seen;
  {
    // The inner scope releases the mutex before log_info locks it again; std::mutex is not
    // recursive.
    std::lock_guard lock(mutex());
    if (!seen.insert(key).second) return;
  }
  log_info(text);
}

}  // namespace kestrune::engine::transport
