#pragma once

#include <string>
#include <vector>

#include "core/common/result.h"
#include "core/engine/transport/reality/tls13_crypto.h"

typedef struct x509_store_st X509_STORE;

// Checks of a server's certificate and CertificateVerify for the REALITY client, where OpenSSL's
// TLS stack does not run the handshake.
namespace kestrune::engine::transport::tls13 {

// Verifies the signature of a CertificateVerify (scheme and signature as sent) over its input
// with the public key of the certificate der.
bool verify_signature(View der, std::uint16_t scheme, View signature, View input);

// Verifies a chain (leaf first) against the trusted store for a host name or IP literal.
Result<void> verify_chain(const std::vector<Bytes>& chain, X509_STORE* store,
                          const std::string& host);

}  // namespace kestrune::engine::transport::tls13
