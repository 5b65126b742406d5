#pragma once

typedef struct ssl_ctx_st SSL_CTX;

namespace kestrune::engine::transport {

// Adds the operating system's trusted roots to ctx; false when none could be loaded.
bool load_system_trust(SSL_CTX* ctx);

}  // namespace kestrune::engine::transport
