#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/engine/common/resolver.h"
#include "core/engine/dns/cache.h"
#include "core/engine/dns/message.h"
#include "core/engine/dns/settings.h"
#include "core/engine/dns/upstream.h"

namespace kestrune::engine::dns {

struct DnsOptions {
  std::chrono::milliseconds timeout{4000};  // per server
  std::size_t cacheCapacity = 4096;
  std::uint32_t hostsTtl = 10;     // seconds, for answers from "hosts"
  std::uint32_t negativeTtl = 30;  // seconds, for empty answers and unknown names
  std::uint32_t maxTtl = 3600;
};

// The engine's DNS: "hosts" first, then the cache, then the servers in order.
class Dns final : public Resolver {
 public:
  struct Answer {
    std::uint8_t rcode = kNoError;
    std::vector<asio::ip::address> addresses;
    std::uint32_t ttl = 0;
  };

  Dns(Settings settings, DnsOptions options = {});

  // The way to the servers; the engine sets it once its routing exists. Until then every
  // server query fails.
  void set_dialer(Dialer dialer);

  // The addresses of one family (type A or AAAA) for a name.
  asio::awaitable<Answer> resolve(const std::string& name, std::uint16_t type);

  // The response to a DNS query message; nullopt for input that is no query (which a server
  // drops).
  asio::awaitable<std::optional<std::string>> answer(std::span<const std::uint8_t> query);

  // Resolver: strategy "UseIP", "UseIPv4" or "UseIPv6", narrowed by "queryStrategy".
  asio::awaitable<Result<std::vector<asio::ip::address>>> lookup(
      const std::string& name, const std::string& strategy) override;

  const Settings& settings() const { return settings_; }
  const Cache& cache() const { return cache_; }

 private:
  asio::awaitable<Answer> resolve_depth(std::string name, std::uint16_t type, int depth);
  bool allowed(std::uint16_t type) const;

  Settings settings_;
  DnsOptions options_;
  Cache cache_;
  std::mutex dialer_mu_;
  std::shared_ptr<const Dialer> dialer_;
};

}  // namespace kestrune::engine::dns
