/*
 * Builds a small set of certificates on disk for one test run: a CA, two server certificates it
 * issues and one that stands alone. Each is made in memory and written as a pair of files into a
 * folder with a unique name, and the caller gets the paths back. An empty error means success, and
 * the caller removes the folder when done.
 */
#include "tests/support/test_certificates.h"

#include <cstdlib>

#include <filesystem>
#include <vector>

#include "simulator/test_certificate.h"

namespace kalvenor::testing {
namespace {

using sim::CertificateRequest;
using sim::MadeCertificate;

// Makes a certificate and writes it as NAME.pem with its key NAME.key.
bool MakeAndWrite(const std::string& folder, const std::string& name, const CertificateRequest& request,
                  const MadeCertificate* issuer, MadeCertificate* made, CertificateFiles* files,
                  std::string* error) {
  // The paths are filled in before anything is made, so they alone do not prove that the files
  // exist.
  files->certificate = folder + "/" + name + ".pem";
  files->key = folder + "/" + name + ".key";
  if (made->Make(request, issuer, error) && made->Write(files->certificate, files->key, error)) return true;
  *error = name + ": " + *error;
  return false;
}

}  // namespace

TestCertificates MakeTestCertificates(const std::string& parent) {
  TestCertificates out;
  std::string pattern = parent + "/kalvenor-certs-XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer with its own
  // terminator.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    out.error = "cannot make a folder under " + parent;
    return out;
  }
  out.folder = buffer.data();

  MadeCertificate ca;
  MadeCertificate loopback;
  MadeCertificate other_host;
  MadeCertificate self_signed;
  CertificateFiles ca_files;
  // The CA comes first because the next two are issued by it. The chain stops at the first
  // failure, so the error names the certificate that failed.
  const bool made =
      MakeAndWrite(out.folder, "ca", {"Kalvenor test CA", "", true, false, 1}, nullptr, &ca, &ca_files,
                   &out.error) &&
      MakeAndWrite(out.folder, "loopback", {"loopback", "IP:127.0.0.1", false, true, 2}, &ca, &loopback,
                   &out.loopback, &out.error) &&
      MakeAndWrite(out.folder, "other_host", {"other_host", "DNS:aoc.other.example", false, true, 3}, &ca,
                   &other_host, &out.other_host, &out.error) &&
      MakeAndWrite(out.folder, "self_signed", {"127.0.0.1", "IP:127.0.0.1", true, true, 4}, nullptr,
                   &self_signed, &out.self_signed, &out.error);
  out.ca = ca_files.certificate;
  if (!made && out.error.empty()) out.error = "certificates not made";
  return out;
}

void RemoveTestCertificates(const TestCertificates& certificates) {
  // The folder name is empty when mkdtemp failed, and then there is nothing to remove. After a
  // later failure it is set, so a partly filled folder can still be removed.
  if (certificates.folder.empty()) return;
  // With an error code, remove_all reports failure without throwing, so cleanup cannot end a test
  // by exception.
  std::error_code ignored;
  std::filesystem::remove_all(certificates.folder, ignored);
}

}  // namespace kalvenor::testing
