/*
 * Takes the trusted roots from OpenSSL's default certificate file and directory.
 */
#include <openssl/ssl.h>

#include "core/engine/transport/tls_trust.h"

namespace kestrune::engine::transport {

bool load_system_trust(SSL_CTX* ctx) { return SSL_CTX_set_default_verify_paths(ctx) == 1; }

}  // namespace kestrune::engine::transport
