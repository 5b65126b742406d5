#pragma once

#include <memory>

#include "core/common/result.h"
#include "core/engine/common/outbound.h"
#include "core/engine/transport/reality/reality_client.h"
#include "core/engine/transport/stream_settings.h"
#include "core/engine/transport/tls_stream.h"
#include "core/engine/transport/xhttp/xhttp_stream.h"

namespace kestrune::engine::transport {

// Opens connections to one outbound's server through the layers its "streamSettings" name:
// the system dialer (bound as "sockopt" says), then TLS or REALITY, then WebSocket.
class StreamDialer {
 public:
  // Fails with "config: ..." for settings the engine does not run.
  static Result<std::shared_ptr<StreamDialer>> create(const OutboundConfig& config,
                                                      const OutboundEnv& env);

  asio::awaitable<Result<StreamPtr>> connect(const Address& server, std::uint16_t port);
  // A plain UDP socket of the system dialer (for protocols with their own datagrams).
  asio::awaitable<Result<PacketConnPtr>> open_udp();

  const StreamSettings& settings() const { return settings_; }

 private:
  // XHTTP: the security layer it runs over, its plan, and this dialer without the XHTTP layer
  // for each connection the HTTP requests need.
  XhttpSecurity xhttp_security() const;
  Result<void> prepare_xhttp();
  asio::awaitable<Result<StreamPtr>> connect_xhttp(const Address& server, std::uint16_t port);

  StreamSettings settings_;
  std::shared_ptr<SystemDialer> system_;
  std::shared_ptr<TlsClientContext> tls_;
  std::shared_ptr<RealityClientContext> reality_;
  XhttpPlan xhttp_plan_;
  std::shared_ptr<StreamDialer> xhttp_base_;
};

}  // namespace kestrune::engine::transport
