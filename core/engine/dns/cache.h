#pragma once

#include <asio/ip/address.hpp>
#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrune::engine::dns {

// Answers of the upstream servers, kept until their TTL runs out; at most capacity entries,
// the least recently used going first. Safe to use from several threads.
class Cache {
 public:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    std::uint8_t rcode = 0;
    std::vector<asio::ip::address> addresses;
    Clock::time_point expires;
  };

  explicit Cache(std::size_t capacity = 4096) : capacity_(capacity) {}

  // A live entry for (name, type); its remaining TTL in seconds through ttl_left.
  std::optional<Entry> get(const std::string& name, std::uint16_t type, Clock::time_point now,
                           std::uint32_t* ttl_left = nullptr);
  void put(const std::string& name, std::uint16_t type, Entry entry);
  std::size_t size() const;

 private:
  using Key = std::string;  // type, ':', name
  std::size_t capacity_;
  mutable std::mutex mu_;
  std::list<Key> order_;  // most recently used first
  struct Slot {
    Entry entry;
    std::list<Key>::iterator pos;
  };
  std::unordered_map<Key, Slot> map_;
};

}  // namespace kestrune::engine::dns
