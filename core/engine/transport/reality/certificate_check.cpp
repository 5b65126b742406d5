/*
 * Runs two independent certificate checks with OpenSSL. One proves that the peer holds the private
 * key of a certificate, by checking a handshake signature; the other proves that a chain leads to
 * the given store and fits the host. Both parse DER into X509 objects that they own and free
 * before returning.
 */
#include "core/engine/transport/reality/certificate_check.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <asio/ip/address.hpp>

namespace kestrune::engine::transport::tls13 {

namespace {

// Returns null when the DER doesn't parse; otherwise the caller must free the result. d2i_X509
// advances the pointer it is given, hence the local p.
X509* parse(View der) {
  const unsigned char* p = der.data();
  return d2i_X509(nullptr, &p, long(der.size()));
}

}  // namespace

bool verify_signature(View der, std::uint16_t scheme, View signature, View input) {
  const EVP_MD* md = nullptr;
  bool pss = false;
  switch (scheme) {
    case 0x0403:
    case 0x0401:
      md = EVP_sha256();
      break;
    case 0x0503:
    case 0x0501:
      md = EVP_sha384();
      break;
    case 0x0603:
    case 0x0601:
      md = EVP_sha512();
      break;
    case 0x0804:
      md = EVP_sha256();
      pss = true;
      break;
    case 0x0805:
      md = EVP_sha384();
      pss = true;
      break;
    case 0x0806:
      md = EVP_sha512();
      pss = true;
      break;
    // md stays null here, because Ed25519 hashes internally and OpenSSL takes no separate digest
    // for it.
    case 0x0807:
      break;  // ed25519
    default:
      return false;
  }
  // TLS 1.3 forbids PKCS#1 v1.5 in CertificateVerify.
  if (scheme == 0x0401 || scheme == 0x0501 || scheme == 0x0601) return false;
  X509* cert = parse(der);
  if (!cert) return false;
  // get0 lends the key: it belongs to cert and must not be freed or used after X509_free.
  EVP_PKEY* key = X509_get0_pubkey(cert);
  bool good = false;
  if (key) {
    int id = EVP_PKEY_get_id(key);
    // The scheme comes from the peer, so it must match the key type of the certificate. For
    // example, 0x0804 with an EC key fails here before any verification starts.
    bool fits = scheme == 0x0807 ? id == EVP_PKEY_ED25519
                : pss            ? id == EVP_PKEY_RSA || id == EVP_PKEY_RSA_PSS
                                 : id == EVP_PKEY_EC;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    good = fits && ctx && EVP_DigestVerifyInit(ctx, &pctx, md, nullptr, key) == 1;
    // TLS 1.3 fixes the PSS salt to the digest length, 32 bytes for SHA-256, so other salt lengths
    // are refused.
    if (good && pss)
      good = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
             EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) == 1;
    good = good && EVP_DigestVerify(ctx, signature.data(), signature.size(), input.data(),
                                    input.size()) == 1;
    EVP_MD_CTX_free(ctx);
  }
  X509_free(cert);
  return good;
}

Result<void> verify_chain(const std::vector<Bytes>& chain, X509_STORE* store,
                          const std::string& host) {
  if (chain.empty()) return Error("no certificate");
  X509* leaf = parse(chain[0]);
  if (!leaf) return Error("the certificate doesn't parse");
  STACK_OF(X509)* rest = sk_X509_new_null();
  // Intermediates that don't parse are left out rather than failing the call; if one was needed,
  // building the chain fails later. These certificates only help to build a path, while trust
  // comes from store.
  for (std::size_t i = 1; i < chain.size(); ++i)
    if (X509* c = parse(chain[i])) sk_X509_push(rest, c);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  Result<void> out = ok();
  if (!ctx || X509_STORE_CTX_init(ctx, store, leaf, rest) != 1) {
    out = Error("verification setup failed");
  } else {
    X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
    asio::error_code ec;
    (void)asio::ip::make_address(host, ec);
    // ec is set when host is not an IP literal. Names and addresses are matched against different
    // entries of the certificate, so each needs its own setter.
    if (ec)
      X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    else
      X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    if (X509_verify_cert(ctx) != 1)
      out = Error(X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx)));
  }
  // The context refers to leaf and rest without owning them, so it is freed first.
  X509_STORE_CTX_free(ctx);
  sk_X509_pop_free(rest, X509_free);
  X509_free(leaf);
  return out;
}

}  // namespace kestrune::engine::transport::tls13
