#pragma once

#include <openssl/ssl.h>

namespace kestrune::tunnel {

// Adds the system's trusted root certificates to a TLS context (platform code).
void addSystemRoots(SSL_CTX* ctx);

}  // namespace kestrune::tunnel
