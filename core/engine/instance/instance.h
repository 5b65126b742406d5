#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/common/result.h"
#include "core/engine/common/outbound.h"
#include "core/engine/common/resolver.h"
#include "core/engine/common/router.h"
#include "core/engine/config/config.h"
#include "core/engine/dns/dns.h"
#include "core/engine/instance/closable_context.h"
#include "core/engine/instance/lane_loop.h"
#include "core/engine/instance/outbound_registry.h"
#include "core/engine/netstack/stack.h"
#include "core/engine/stats/stats.h"
#include "core/engine/tun/tun_device.h"

namespace kestrune::engine::instance {

// What sniffing found in the first bytes of a connection.
struct SniffResult {
  std::string protocol;  // "http", "tls" or "quic", as "destOverride" names them
  std::string domain;
};

// Looks at the first bytes a client sent (a TCP chunk or one datagram); nullopt when it
// recognises nothing.
using Sniffer =
    std::function<std::optional<SniffResult>(Network, const std::uint8_t* data, std::size_t size)>;

struct InstanceOptions {
  // Linux: a TUN descriptor opened elsewhere (the instance uses its own copy); -1: the instance
  // creates the adapter named in the configuration.
  int tunDescriptor = -1;
  std::string assetDirectory;  // where routing lists ("geoip.dat", "geosite.dat") are read
  std::string caFile;          // an extra trusted CA for TLS outbounds; empty: none
  // The router, the resolver, the sniffer and the outbounds are called from every lane at once
  // (several threads), on the calling lane's executor.
  // null: the rules of the configuration's "routing" (routing lists from assetDirectory)
  std::shared_ptr<Router> router;
  // null: the instance's DNS, made from the "dns" section and asking its servers through the
  // routing; it also answers the "dns" outbounds
  std::shared_ptr<Resolver> resolver;
  Sniffer sniffer;  // null: the sniffers the inbound's "sniffing" → "destOverride" names
  // null: the built-in outbounds, with "dns" answered by the instance's DNS
  const OutboundRegistry* outbounds = nullptr;
  // Where the engine's information lines go; null: standard error. Quiet when "log" →
  // "loglevel" is "none" or "error".
  std::function<void(const std::string&)> log;
  // Threads of the instance's own executor (dial(), the DNS, the engine's own connections).
  int threads = 1;
  // Lanes serve the adapter: each a thread with its own adapter queue and stack, carrying every
  // connection that arrives on it from the first packet to the last byte relayed. 0: one per
  // processor, up to 16. Fewer where the adapter has fewer queues.
  int lanes = 0;
  LanePolling lanePolling;  // how a lane waits for work
  // Its MTU comes from the configuration. The send buffer bounds what a flow has in flight
  // towards the OS, whose receive window grows to megabytes for a download: with the stack's
  // 256 KiB a fast download waits on the OS's ACKs.
  netstack::StackOptions stack = [] {
    netstack::StackOptions o;
    o.tcp_send_buffer = 1024 * 1024;
    return o;
  }();
  std::chrono::milliseconds connectionIdle{300'000};
};

// One running engine: the TUN adapter, the user-space stack behind it, and the outbounds every
// connection from the adapter is dispatched to.
class Instance {
 public:
  // Builds the outbounds; a protocol this build cannot run fails here with "config: ...".
  static Result<std::unique_ptr<Instance>> create(config::Config config,
                                                  InstanceOptions options = {});
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Opens the adapter and starts serving it.
  Result<void> start();
  // Releases everything: connections, the stack, the adapter (no interface of its name remains)
  // and the I/O threads. Not to be called from a coroutine of the instance.
  Result<void> close();

  // A connection through the outbound with this tag, counted like the adapter's own.
  asio::awaitable<Result<StreamPtr>> dial(std::string tag, Destination to);
  // Connections the engine opens for itself (its DNS queries): routed by the rules with no
  // inbound tag, so a rule for the adapter's traffic never sends them back into the engine.
  asio::awaitable<Result<StreamPtr>> dial_routed(Destination to);
  asio::awaitable<Result<PacketConnPtr>> open_routed_packet(Destination to);
  // The instance's own executor, for callers of dial() (the adapter's connections run on the
  // lanes' executors instead).
  asio::any_io_executor executor() { return io_->get_executor(); }
  // The counters; nullptr when the configuration has no statistics.
  const stats::Manager* stats() const { return stats_.get(); }
  const std::string& adapter() const;
  // How many lanes serve the adapter once started.
  std::size_t lanes() const { return lanes_.size(); }

  struct Dispatch;
  struct Lane;

 private:
  Instance() = default;

  config::Config config_;
  InstanceOptions options_;
  std::unique_ptr<stats::Manager> stats_;
  std::shared_ptr<Dispatch> dispatch_;
  std::shared_ptr<dns::Dns> dns_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::string adapter_;
  std::vector<std::thread> threads_;
  using Work = asio::executor_work_guard<asio::io_context::executor_type>;
  std::unique_ptr<Work> work_;
  bool running_ = false;
  bool started_ = false;
  bool closed_ = false;
  // Its handlers go first at close, while everything they point to lives; the context itself
  // goes after what holds its timers and sockets.
  std::unique_ptr<ClosableContext> io_;
};

}  // namespace kestrune::engine::instance
