// Certificates for the HTTPS tests, made at test time (by the simulator's
// certificate maker, simulator/test_certificate.h) into a fresh temporary
// folder.
#ifndef KALVENOR_TESTS_SUPPORT_TEST_CERTIFICATES_H_
#define KALVENOR_TESTS_SUPPORT_TEST_CERTIFICATES_H_

#include <string>

namespace kalvenor::testing {

struct CertificateFiles {
  std::string certificate;  // PEM
  std::string key;          // PEM
};

struct TestCertificates {
  std::string folder;
  std::string ca;                // the test CA's own certificate (PEM)
  CertificateFiles loopback;     // IP:127.0.0.1, signed by the test CA
  CertificateFiles other_host;   // DNS:aoc.other.example only, signed by the test CA
  CertificateFiles self_signed;  // IP:127.0.0.1, signed by its own key
  std::string error;             // empty when every file was made
};

// Makes the certificates in a new folder under `parent`.
TestCertificates MakeTestCertificates(const std::string& parent);

// Removes the folder and everything in it.
void RemoveTestCertificates(const TestCertificates& certificates);

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_SUPPORT_TEST_CERTIFICATES_H_
