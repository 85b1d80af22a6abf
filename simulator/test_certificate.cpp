/*
 * Makes a P-256 key and an X.509 certificate with OpenSSL in memory, then stores both as PEM
 * files. Make works on local owners and moves them into parts_ after signing has succeeded, so a
 * failed call leaves the earlier pair in place. Write, and a Make that names this object as
 * issuer, need such a pair and fail without one. WriteTestCertificate runs Make and Write in that
 * order; the first failure comes back as false with its text.
 */
#include "simulator/test_certificate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <utility>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace kalvenor::sim {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
// Drops the result of fclose, so it suits error paths; Write closes its files itself to learn
// whether the last bytes went out.
struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

bool Fail(std::string* error, const char* text) {
  if (error != nullptr) *error = text;
  return false;
}

// The context lets OpenSSL derive values from the certificates: "hash" is computed from the public
// key of cert, which must be set before this call. X509_add_ext stores a copy, so the extension is
// freed here whether or not it was added.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) return false;
  const bool added = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

bool AddName(X509_NAME* name, const char* field, const std::string& value) {
  return X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0) == 1;
}

// Returns null on failure with no descriptor left open. The mode is set before a byte is written,
// and fchmod, unlike the mode given to open, is not narrowed by the umask.
std::unique_ptr<std::FILE, FileClose> OpenForWriting(const std::string& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return nullptr;
  if (::fchmod(fd, mode) != 0) {  // an existing file keeps its old mode otherwise
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "w");
  // Once fdopen succeeds the FILE owns the descriptor, so it is closed here on failure alone.
  if (file == nullptr) ::close(fd);
  return std::unique_ptr<std::FILE, FileClose>(file);
}

}  // namespace

// Both members are null until the first successful Make and are set together after that.
struct MadeCertificate::Parts {
  std::unique_ptr<EVP_PKEY, KeyFree> key;
  std::unique_ptr<X509, CertFree> cert;
};

MadeCertificate::MadeCertificate() : parts_(std::make_unique<Parts>()) {}
MadeCertificate::~MadeCertificate() = default;
MadeCertificate::MadeCertificate(MadeCertificate&&) noexcept = default;
MadeCertificate& MadeCertificate::operator=(MadeCertificate&&) noexcept = default;

bool MadeCertificate::Make(const CertificateRequest& request, const MadeCertificate* issuer,
                           std::string* error) {
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
  if (!key) return Fail(error, "cannot generate a key");
  std::unique_ptr<X509, CertFree> cert(X509_new());
  if (!cert) return Fail(error, "cannot create a certificate");
  if (issuer != nullptr && (!issuer->parts_->cert || !issuer->parts_->key)) {
    return Fail(error, "the issuer has no certificate");
  }
  // Without an issuer the new certificate is its own signer, and its own key signs it.
  X509* const signer = issuer != nullptr ? issuer->parts_->cert.get() : cert.get();
  EVP_PKEY* const signing_key = issuer != nullptr ? issuer->parts_->key.get() : key.get();

  // The field counts from zero: 2 means version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), request.serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (!AddName(name, "CN", request.common_name) || !AddName(name, "O", "Kalvenor test")) {
    return Fail(error, "cannot set the certificate's name");
  }
  // Must follow the AddName calls: for a self-signed certificate signer is cert itself, and an
  // earlier copy would take an empty name.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

  // With both flags set, as in WriteTestCertificate, this becomes
  // "critical,digitalSignature,keyCertSign,cRLSign".
  std::string usage = "critical";
  if (request.server) usage += ",digitalSignature";
  if (request.authority) usage += ",keyCertSign,cRLSign";
  bool added = AddExtension(cert.get(), signer, NID_basic_constraints,
                            request.authority ? "critical,CA:TRUE" : "critical,CA:FALSE") &&
               AddExtension(cert.get(), signer, NID_key_usage, usage.c_str()) &&
               AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (request.server) added = added && AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  if (!request.alt_names.empty()) {
    added = added && AddExtension(cert.get(), signer, NID_subject_alt_name, request.alt_names.c_str());
  }
  if (!added) return Fail(error, "cannot add the certificate extensions");
  // Signing comes last because the signature covers the fields and extensions set above. X509_sign
  // returns the signature's length, 0 on failure.
  if (X509_sign(cert.get(), signing_key, EVP_sha256()) == 0) return Fail(error, "cannot sign the certificate");
  parts_->key = std::move(key);
  parts_->cert = std::move(cert);
  return true;
}

bool MadeCertificate::Write(const std::string& cert_path, const std::string& key_path,
                            std::string* error) const {
  if (!parts_->cert || !parts_->key) return Fail(error, "no certificate made");
  auto key_file = OpenForWriting(key_path, 0600);
  if (!key_file) return Fail(error, "cannot create the key file");
  // The null cipher leaves the key unencrypted. release() hands the file to fclose, so a failed
  // flush is reported and the deleter does not close it again; if the PEM write fails, fclose is
  // skipped and the deleter closes the file.
  if (PEM_write_PrivateKey(key_file.get(), parts_->key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      std::fclose(key_file.release()) != 0) {
    return Fail(error, "cannot write the key file");
  }
  auto cert_file = OpenForWriting(cert_path, 0644);
  if (!cert_file) return Fail(error, "cannot create the certificate file");
  if (PEM_write_X509(cert_file.get(), parts_->cert.get()) != 1 || std::fclose(cert_file.release()) != 0) {
    return Fail(error, "cannot write the certificate file");
  }
  return true;
}

bool WriteTestCertificate(const std::string& cert_path, const std::string& key_path,
                          std::string* error) {
  CertificateRequest request;
  request.common_name = "127.0.0.1";
  request.alt_names = "IP:127.0.0.1,DNS:localhost";
  request.authority = true;
  // The time in seconds gives certificates from different runs different serial numbers; server
  // keeps its default of true.
  request.serial = static_cast<long>(std::time(nullptr));
  MadeCertificate made;
  return made.Make(request, nullptr, error) && made.Write(cert_path, key_path, error);
}

}  // namespace kalvenor::sim
