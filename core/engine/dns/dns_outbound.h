#pragma once

#include <memory>

#include "core/engine/common/outbound.h"
#include "core/engine/dns/dns.h"

namespace kestrune::engine::dns {

// The "dns" outbound: whatever is sent to it is taken as DNS queries and answered by the
// engine's DNS. A stream carries messages with a 2-byte length before each (DNS over TCP); a
// datagram session carries one message per datagram, answered from the address it was sent to.
// dial and open_packet may be called from any thread; a connection they return runs on the
// executor of the coroutine that opened it and is used there only.
class DnsOutbound final : public Outbound {
 public:
  DnsOutbound(std::string tag, std::shared_ptr<Dns> dns)
      : tag_(std::move(tag)), dns_(std::move(dns)) {}
  // The executor is not needed: connections run on the caller's. Kept for existing callers.
  DnsOutbound(std::string tag, std::shared_ptr<Dns> dns, asio::any_io_executor)
      : DnsOutbound(std::move(tag), std::move(dns)) {}

  const std::string& tag() const override { return tag_; }
  asio::awaitable<Result<StreamPtr>> dial(const Destination& to) override;
  asio::awaitable<Result<PacketConnPtr>> open_packet(const Destination& first) override;

 private:
  std::string tag_;
  std::shared_ptr<Dns> dns_;
};

// The factory the engine's outbound registry uses for protocol "dns"; every "dns" outbound
// answers from the one DNS of the instance.
OutboundFactory dns_outbound_factory(std::shared_ptr<Dns> dns);

}  // namespace kestrune::engine::dns
