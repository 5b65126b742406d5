/*
 * Builds a certificate in memory with OpenSSL, signs it with its own fresh key and writes it to a
 * temporary PEM file. The constructor throws when a step it checks fails; the destructor frees the
 * certificate and key and removes the file. The key is not written out, so a server takes it from
 * the object.
 */
#include "core/engine/testing/test_certificate.h"

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace kestrune::engine::testing {
namespace {

// Random, so test programs running side by side never share a file.
std::string unique_pem_path() {
  unsigned char bytes[8];
  RAND_bytes(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "kestrune-test-cert-";
  for (unsigned char b : bytes) {
    // High half first, so the byte 0xa7 becomes "a7"; eight bytes give 16 digits.
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  return (std::filesystem::temp_directory_path() / (name + ".pem")).string();
}

}  // namespace

TestCertificate::TestCertificate(const std::string& subject_alt_name)
    : key_(EVP_EC_gen("P-256")), cert_(X509_new()), pem_path_(unique_pem_path()) {
  if (key_ == nullptr || cert_ == nullptr) throw std::runtime_error("test certificate: key");
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert_, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert_), 7);
  // Starts a minute in the past, so a small clock difference does no harm, and ends an hour from
  // now.
  X509_gmtime_adj(X509_getm_notBefore(cert_), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert_), 3600);
  X509_set_pubkey(cert_, key_);
  X509_NAME* name = X509_get_subject_name(cert_);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("kestrune test"), -1, -1, 0);
  X509_set_issuer_name(cert_, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are the same certificate, as it signs itself.
  X509V3_set_ctx(&ctx, cert_, cert_, nullptr, nullptr, 0);
  const std::pair<int, std::string> extensions[] = {
      {NID_subject_alt_name, subject_alt_name}, {NID_basic_constraints, "critical,CA:TRUE"}};
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) throw std::runtime_error("test certificate: bad extension " + value);
    X509_add_ext(cert_, ext, -1);
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers the fields and extensions set above.
  if (X509_sign(cert_, key_, EVP_sha256()) == 0) throw std::runtime_error("test certificate: sign");
  FILE* f = std::fopen(pem_path_.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("test certificate: cannot write " + pem_path_);
  PEM_write_X509(f, cert_);
  std::fclose(f);
}

TestCertificate::~TestCertificate() {
  X509_free(cert_);
  EVP_PKEY_free(key_);
  std::error_code ec;
  // The error_code form does not throw on a failed removal, as a destructor must not.
  std::filesystem::remove(pem_path_, ec);
}

}  // namespace kestrune::engine::testing
