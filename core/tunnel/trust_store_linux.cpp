/*
 * Trusts the certificate file and directory that OpenSSL uses by default.
 */
#include "core/tunnel/trust_store.h"

namespace kestrune::tunnel {

void addSystemRoots(SSL_CTX* ctx) { SSL_CTX_set_default_verify_paths(ctx); }

}  // namespace kestrune::tunnel
