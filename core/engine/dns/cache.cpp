/*
 * Keeps DNS answers in a hash map whose slots point into a recency list, front first. A hit or an
 * overwrite moves the key to the front, and a full cache drops keys from the back. Both containers
 * change together under one mutex, so each key in the map has exactly one list node.
 */
#include "core/engine/dns/cache.h"

namespace kestrune::engine::dns {
namespace {

// The type comes first, so ("a.example", 1) becomes "1:a.example". The name is used as given:
// callers must normalize its case beforehand.
std::string key_of(const std::string& name, std::uint16_t type) {
  return std::to_string(type) + ":" + name;
}

}  // namespace

std::optional<Cache::Entry> Cache::get(const std::string& name, std::uint16_t type,
                                       Clock::time_point now, std::uint32_t* ttl_left) {
  std::lock_guard lock(mu_);
  auto it = map_.find(key_of(name, type));
  if (it == map_.end()) return std::nullopt;
  // Expiry is noticed only when the entry is asked for, so size() can include entries that have
  // run out.
  if (it->second.entry.expires <= now) {
    order_.erase(it->second.pos);
    map_.erase(it);
    return std::nullopt;
  }
  // splice relinks the node without copying it, so the iterator held in the slot stays valid.
  order_.splice(order_.begin(), order_, it->second.pos);
  if (ttl_left) {
    // The cast drops fractions: 900 ms left would read as 0, so a live entry reports at least 1
    // second.
    auto left = std::chrono::duration_cast<std::chrono::seconds>(it->second.entry.expires - now);
    *ttl_left = static_cast<std::uint32_t>(std::max<long long>(1, left.count()));
  }
  return it->second.entry;
}

void Cache::put(const std::string& name, std::uint16_t type, Entry entry) {
  if (capacity_ == 0) return;
  std::lock_guard lock(mu_);
  Key key = key_of(name, type);
  if (auto it = map_.find(key); it != map_.end()) {
    it->second.entry = std::move(entry);
    order_.splice(order_.begin(), order_, it->second.pos);
    return;
  }
  // Runs before the insertion, so the map never exceeds capacity_. The zero check above keeps
  // back() off an empty list.
  while (map_.size() >= capacity_) {
    map_.erase(order_.back());
    order_.pop_back();
  }
  // The list copies the key before the next line moves it away, and begin() is then the new node.
  order_.push_front(key);
  map_.emplace(std::move(key), Slot{std::move(entry), order_.begin()});
}

std::size_t Cache::size() const {
  std::lock_guard lock(mu_);
  return map_.size();
}

}  // namespace kestrune::engine::dns
