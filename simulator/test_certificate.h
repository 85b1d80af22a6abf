// Throw-away certificates for running HTTPS servers in tests and demos (the
// simulator's, and the tests' own): EC P-256 keys and certificates made with
// OpenSSL in the process, valid from an hour ago for 30 days. A certificate
// is signed by its own key or by an authority made the same way.
#pragma once

#include <memory>
#include <string>

namespace kalvenor::sim {

struct CertificateRequest {
  std::string common_name;
  std::string alt_names;   // the subjectAltName, e.g. "IP:127.0.0.1,DNS:localhost"; "" for none
  bool authority = false;  // may sign certificates (CA:TRUE, keyCertSign)
  bool server = true;      // for TLS servers (serverAuth, digitalSignature)
  long serial = 1;
};

// A key and its certificate, held in memory.
class MadeCertificate {
 public:
  MadeCertificate();
  ~MadeCertificate();
  MadeCertificate(MadeCertificate&&) noexcept;
  MadeCertificate& operator=(MadeCertificate&&) noexcept;

  // Makes a new key and a certificate for it, signed by `issuer`'s key, or by
  // its own when `issuer` is null. On failure returns false with the reason
  // in *error (when not null).
  bool Make(const CertificateRequest& request, const MadeCertificate* issuer, std::string* error);

  // Writes the certificate (mode 0644) and the key (mode 0600) as PEM files;
  // a file that exists is replaced, its mode too.
  bool Write(const std::string& cert_path, const std::string& key_path, std::string* error) const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The simulator's certificate: self-signed, for 127.0.0.1 and localhost, so
// that a client that trusts the certificate file itself (curl's CAINFO)
// verifies both the certificate and the host name. Writes it and its key
// (mode 0600) as PEM files; on failure returns false with the reason in
// *error (when not null).
bool WriteTestCertificate(const std::string& cert_path, const std::string& key_path,
                          std::string* error);

}  // namespace kalvenor::sim
