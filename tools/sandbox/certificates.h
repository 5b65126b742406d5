#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

namespace kestrune::sandbox {

// A certificate authority made at start, and a server certificate it signs for the given
// names (DNS names and IP addresses).
struct Certificates {
  X509* caCert = nullptr;
  EVP_PKEY* caKey = nullptr;
  X509* serverCert = nullptr;
  EVP_PKEY* serverKey = nullptr;

  static Certificates make(const std::vector<std::string>& names);
  std::string caPem() const;
};

}  // namespace kestrune::sandbox
