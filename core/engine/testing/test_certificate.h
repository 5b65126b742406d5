#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace kestrune::engine::testing {

// A self-signed certificate with a P-256 key for a test's TLS server. It is its own CA, so a
// client that trusts the PEM file accepts it for the names in subject_alt_name ("DNS:localhost",
// "IP:127.0.0.1"). The PEM file is removed with the object.
class TestCertificate {
 public:
  explicit TestCertificate(const std::string& subject_alt_name);
  ~TestCertificate();
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  X509* cert() const { return cert_; }
  EVP_PKEY* key() const { return key_; }
  // The certificate in a PEM file of its own under the temporary directory.
  const std::string& pem_path() const { return pem_path_; }

 private:
  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  std::string pem_path_;
};

}  // namespace kestrune::engine::testing
