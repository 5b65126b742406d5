// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "core/engine/transport/tls_trust.h"

namespace kestrune::engine::transport {

// OpenSSL's default paths do not exist on Windows: copy the "ROOT" system store instead.
bool load_system_trust(SSL_CTX* ctx) {
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (!store) return false;
  X509_STORE* x509_store = SSL_CTX_get_cert_store(ctx);
  int added = 0;
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
    const unsigned char* p = cert->pbCertEncoded;
    X509* x = d2i_X509(nullptr, &p, long(cert->cbCertEncoded));
    if (!x) continue;
    if (X509_STORE_add_cert(x509_store, x) == 1) ++added;
    X509_free(x);
  }
  CertCloseStore(store, 0);
  return added > 0;
}

}  // namespace kestrune::engine::transport
