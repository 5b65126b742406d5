/*
 * Keeps counters in a map guarded by a mutex and builds the names they go by.
 */
#include "core/engine/stats/stats.h"

namespace kestrune::engine::stats {

Counter* Manager::register_counter(const std::string& name) {
  std::lock_guard lock(mutex_);
  // Indexing inserts an empty slot for a new name. The counter itself is on the heap, so its
  // pointer stays valid as the map grows.
  auto& slot = counters_[name];
  if (!slot) slot = std::make_unique<Counter>();
  return slot.get();
}

Counter* Manager::find(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = counters_.find(name);
  return it == counters_.end() ? nullptr : it->second.get();
}

std::string outbound_uplink(const std::string& tag) {
  return "outbound>>>" + tag + ">>>traffic>>>uplink";
}

std::string outbound_downlink(const std::string& tag) {
  return "outbound>>>" + tag + ">>>traffic>>>downlink";
}

}  // namespace kestrune::engine::stats
