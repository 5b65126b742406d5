#pragma once

#include <memory>
#include <string>

#include "core/common/result.h"
#include "core/engine/common/stream.h"
#include "core/engine/transport/reality/handshake_codec.h"
#include "core/engine/transport/stream_settings.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace kestrune::engine::transport {

// The REALITY settings of one outbound and the trust used when a server answers with a real
// certificate. Shared by all of its connections.
class RealityClientContext {
 public:
  static Result<std::shared_ptr<RealityClientContext>> create(const RealitySettings& settings,
                                                              const std::string& caFile);
  ~RealityClientContext();
  const RealitySettings& settings() const { return settings_; }
  SSL_CTX* trust() const { return trust_; }

 private:
  RealityClientContext(RealitySettings s, SSL_CTX* trust)
      : settings_(std::move(s)), trust_(trust) {}
  RealitySettings settings_;
  SSL_CTX* trust_;
};

namespace reality {

// A ClientHello with the REALITY token in its session_id, and what the handshake needs of it.
struct SealedHello {
  tls13::ClientHello hello;
  tls13::X25519Key key;   // the X25519 share's key
  tls13::Bytes auth_key;  // empty when the server key is unusable
};
Result<SealedHello> make_hello(const RealitySettings& settings, const std::string& server_name,
                               std::uint32_t unix_time);

}  // namespace reality

// Runs a REALITY handshake over inner and gives the TLS 1.3 stream (also a DirectSwitch).
// server_name is used when the settings name none.
asio::awaitable<Result<StreamPtr>> reality_connect(StreamPtr inner,
                                                   std::shared_ptr<RealityClientContext> context,
                                                   const std::string& server_name);

}  // namespace kestrune::engine::transport
