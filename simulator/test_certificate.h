// A throw-away self-signed certificate for running the simulator over HTTPS
// in tests and demos: an EC P-256 key and a certificate for 127.0.0.1 and
// localhost (subject alternative names), valid from an hour ago for 30 days.
// A client that trusts the certificate file itself (curl's CAINFO) verifies
// both the certificate and the host name.
#pragma once

#include <string>

namespace kalvenor::sim {

// Writes the certificate and the key as PEM files; the key file gets mode
// 0600. On failure returns false with the reason in *error (when not null).
bool WriteTestCertificate(const std::string& cert_path, const std::string& key_path,
                          std::string* error);

}  // namespace kalvenor::sim
