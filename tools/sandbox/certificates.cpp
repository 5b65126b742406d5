/*
 * Builds a throwaway certificate authority and one server certificate signed by it, using OpenSSL.
 * Certificates::make creates each key, fills in a certificate, adds the extensions and signs last,
 * because the signature covers everything set before it. caPem then exports the authority's
 * certificate, without its key, so that a client can be told to trust it.
 */
#include "certificates.h"

#include <arpa/inet.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace kestrune::sandbox {
namespace {

EVP_PKEY* newKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("certificates: key generation failed");
  return key;
}

// Parses value in OpenSSL's config syntax and appends it to cert. The context names issuer and
// subject because "hash" reads the subject's public key and "keyid" the issuer's key identifier,
// so both must be set beforehand.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) throw std::runtime_error("certificates: bad extension " + value);
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stored its own copy, so this one is freed here.
  X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate: the caller adds extensions and then signs it. A null issuer
// makes it self-issued, with its subject name used as issuer too.
X509* newCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey) {
  X509* cert = X509_new();
  // Versions count from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clears the top bit, so the serial stays positive within 16 bytes.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  // Starting an hour back tolerates a client whose clock runs slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Kestrune sandbox"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  (void)issuerKey;
  return cert;
}

bool isIpAddress(const std::string& s) {
  unsigned char buf[16];
  return inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

}  // namespace

Certificates Certificates::make(const std::vector<std::string>& names) {
  Certificates c;
  c.caKey = newKey();
  c.caCert = newCert(c.caKey, "Kestrune sandbox CA", nullptr, nullptr);
  // With pathlen:0 the authority may sign server certificates but no further authorities.
  addExtension(c.caCert, c.caCert, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
  addExtension(c.caCert, c.caCert, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(c.caCert, c.caCert, NID_subject_key_identifier, "hash");
  if (!X509_sign(c.caCert, c.caKey, EVP_sha256())) throw std::runtime_error("certificates: CA");

  c.serverKey = newKey();
  c.serverCert =
      newCert(c.serverKey, names.empty() ? "localhost" : names[0].c_str(), c.caCert, c.caKey);
  std::string san;
  for (const std::string& n : names) {
    if (!san.empty()) san += ",";
    san += (isIpAddress(n) ? "IP:" : "DNS:") + n;
  }
  addExtension(c.serverCert, c.caCert, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(c.serverCert, c.caCert, NID_key_usage, "critical,digitalSignature");
  addExtension(c.serverCert, c.caCert, NID_ext_key_usage, "serverAuth");
  addExtension(c.serverCert, c.caCert, NID_subject_key_identifier, "hash");
  addExtension(c.serverCert, c.caCert, NID_authority_key_identifier, "keyid:always");
  addExtension(c.serverCert, c.caCert, NID_subject_alt_name, san);
  if (!X509_sign(c.serverCert, c.caKey, EVP_sha256())) {
    throw std::runtime_error("certificates: server");
  }
  return c;
}

std::string Certificates::caPem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, caCert);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  // data points into the BIO's own buffer, so the text is copied before BIO_free.
  std::string pem(data, static_cast<size_t>(len));
  BIO_free(bio);
  return pem;
}

}  // namespace kestrune::sandbox
