#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/common/result.h"
#include "core/engine/common/stream.h"
#include "core/engine/transport/stream_settings.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace kestrune::engine::transport {

// The TLS client settings of one outbound: trust (the system store plus an extra CA file),
// verification mode and ALPN. Shared by all of its connections.
class TlsClientContext {
 public:
  // alpn_override replaces the configured ALPN list when not empty (WebSocket needs HTTP/1.1).
  static Result<std::shared_ptr<TlsClientContext>> create(
      const TlsSettings& settings, const std::string& caFile,
      const std::vector<std::string>& alpn_override = {});
  ~TlsClientContext();
  SSL_CTX* native() const { return ctx_; }
  const TlsSettings& settings() const { return settings_; }

 private:
  TlsClientContext(SSL_CTX* ctx, TlsSettings s) : ctx_(ctx), settings_(std::move(s)) {}
  SSL_CTX* ctx_;
  TlsSettings settings_;
};

// Runs a TLS client handshake over inner. host is the name (or IP literal) to present as SNI
// and to verify the certificate against, unless the context allows insecure peers.
asio::awaitable<Result<StreamPtr>> tls_connect(StreamPtr inner,
                                               std::shared_ptr<TlsClientContext> context,
                                               const std::string& host);

}  // namespace kestrune::engine::transport
