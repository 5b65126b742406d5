#pragma once

#include <asio/ip/address.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/common/context.h"
#include "core/common/result.h"

// The parts the controller talks to. Each has one implementation per platform (or per test).
namespace kestrune::service {

using Duration = std::chrono::nanoseconds;

// The tunnel engine as the controller drives it.
class Engine {
 public:
  virtual ~Engine() = default;
  // Proves the path through the server; gives the round-trip time.
  virtual Result<Duration> Probe(Duration timeout) = 0;
  virtual Result<void> Start(const std::string& config, const std::string& assetDirectory) = 0;
  virtual Result<void> Stop() = 0;
  // Bytes sent to and received from the server: (up, down).
  virtual std::pair<std::int64_t, std::int64_t> Traffic() = 0;
};

// The operating system's network configuration of the virtual adapter.
class Network {
 public:
  virtual ~Network() = default;
  // The name of the physical interface that carries the default route; empty when there is none.
  virtual Result<std::string> DefaultInterface() = 0;
  virtual Result<void> Up(const std::string& adapter) = 0;
  virtual Result<void> Down(const std::string& adapter) = 0;
  // Calls back on changes of the default route or the interfaces; gives the function that stops it.
  virtual Result<std::function<void()>> Watch(std::function<void()> callback) = 0;
};

// Name resolution for server host names.
using Resolver =
    std::function<Result<std::vector<asio::ip::address>>(const Context&, const std::string& host)>;

class Logger {
 public:
  virtual ~Logger() = default;
  virtual void Error(const std::string& text) = 0;
  virtual void Info(const std::string& text) = 0;
};

}  // namespace kestrune::service
