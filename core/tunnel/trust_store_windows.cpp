#include "core/tunnel/trust_store.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on
#include <openssl/x509.h>

namespace kestrune::tunnel {

// OpenSSL knows no Windows store: the certificates of the machine's "ROOT" store are copied in.
void addSystemRoots(SSL_CTX* ctx) {
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (!store) return;
  X509_STORE* roots = SSL_CTX_get_cert_store(ctx);
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
    const unsigned char* der = cert->pbCertEncoded;
    X509* x = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
    if (x) {
      X509_STORE_add_cert(roots, x);
      X509_free(x);
    }
  }
  CertCloseStore(store, 0);
}

}  // namespace kestrune::tunnel
