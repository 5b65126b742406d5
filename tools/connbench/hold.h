#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "core/common/result.h"
#include "tools/connbench/sockets.h"

namespace kestrune::connbench {

// Open connections that belong to the caller until it closes them.
class HeldConnections {
 public:
  HeldConnections() = default;
  HeldConnections(HeldConnections&& other) noexcept : fds_(std::move(other.fds_)) {}
  HeldConnections& operator=(HeldConnections&&) = delete;
  ~HeldConnections();

  std::size_t size() const { return fds_.size(); }
  void add(int fd) { fds_.push_back(fd); }

 private:
  std::vector<int> fds_;
};

// Opens `count` connections to `to`, a few hundred connects at a time, and returns once all are
// established; fails on the first connection that fails or when `timeout` passes.
Result<HeldConnections> open_connections(const Endpoint& to, std::size_t count,
                                         std::chrono::milliseconds timeout);

}  // namespace kestrune::connbench
