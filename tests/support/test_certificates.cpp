#include "tests/support/test_certificates.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace kalvenor::testing {
namespace {

constexpr char kNewKey[] = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs one openssl command in `folder`; on failure, describes it in `error`.
bool Openssl(const std::string& folder, const std::string& arguments, std::string* error) {
  const std::string log = folder + "/openssl.log";
  const std::string command = "cd '" + folder + "' && openssl " + arguments + " >'" + log + "' 2>&1";
  if (std::system(command.c_str()) == 0) return true;
  *error = "openssl " + arguments + " failed:\n" + ReadFile(log);
  return false;
}

// A leaf certificate for `alt_name`, signed by the test CA.
bool MakeSigned(const std::string& folder, const std::string& name, const std::string& alt_name, int serial,
                CertificateFiles* files, std::string* error) {
  const std::string extensions = name + ".ext";
  if (!WriteFile(folder + "/" + extensions,
                 "subjectAltName=" + alt_name +
                     "\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                     "extendedKeyUsage=serverAuth\n")) {
    *error = "cannot write " + extensions;
    return false;
  }
  files->certificate = folder + "/" + name + ".pem";
  files->key = folder + "/" + name + ".key";
  return Openssl(folder,
                 std::string("req -new ") + kNewKey + " -keyout " + name + ".key -out " + name +
                     ".csr -subj /CN=" + name,
                 error) &&
         Openssl(folder,
                 "x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -set_serial " +
                     std::to_string(serial) + " -days 2 -out " + name + ".pem -extfile " + extensions,
                 error);
}

}  // namespace

TestCertificates MakeTestCertificates(const std::string& parent) {
  TestCertificates out;
  std::string pattern = parent + "/kalvenor-certs-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    out.error = "cannot make a folder under " + parent;
    return out;
  }
  out.folder = buffer.data();
  const std::string& folder = out.folder;
  out.ca = folder + "/ca.pem";
  out.self_signed = {folder + "/self_signed.pem", folder + "/self_signed.key"};

  const bool made =
      Openssl(folder,
              std::string("req -x509 ") + kNewKey +
                  " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Kalvenor test CA'"
                  " -addext basicConstraints=critical,CA:TRUE"
                  " -addext keyUsage=critical,keyCertSign,cRLSign",
              &out.error) &&
      MakeSigned(folder, "loopback", "IP:127.0.0.1", 2, &out.loopback, &out.error) &&
      MakeSigned(folder, "other_host", "DNS:aoc.other.example", 3, &out.other_host, &out.error) &&
      Openssl(folder,
              std::string("req -x509 ") + kNewKey +
                  " -keyout self_signed.key -out self_signed.pem -days 2 -subj /CN=127.0.0.1"
                  " -addext subjectAltName=IP:127.0.0.1",
              &out.error);
  if (!made && out.error.empty()) out.error = "certificates not made";
  return out;
}

void RemoveTestCertificates(const TestCertificates& certificates) {
  if (certificates.folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(certificates.folder, ignored);
}

}  // namespace kalvenor::testing
