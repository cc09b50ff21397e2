#include "tests/http/tls_test_server.h"

#include <openssl/rand.h>

#include <chrono>
#include <stdexcept>

#include "host/tls/openssl_handles.h"
#include "host/tls/pem_files.h"

namespace velmora::testing {
namespace {

using host::Certificate;
using host::PrivateKey;

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + host::TakeOpenSslError());
}

PrivateKey NewKey() {
  PrivateKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  Check(key != nullptr, "cannot make a key");
  return key;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  host::Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
  Check(extension != nullptr && X509_add_ext(certificate, extension.get(), -1) == 1,
        "cannot add extension " + value);
}

// Signed by `issuerKey`; `issuer` null makes it self-signed.
Certificate NewCertificate(EVP_PKEY* key, const char* commonName, X509* issuer) {
  Certificate certificate(X509_new());
  Check(certificate != nullptr, "cannot make a certificate");
  X509* raw = certificate.get();
  unsigned char serial[8];
  Check(RAND_bytes(serial, sizeof serial) == 1, "cannot make a serial");
  serial[0] &= 0x7F;
  host::BigNumber number(BN_bin2bn(serial, sizeof serial, nullptr));
  Check(X509_set_version(raw, X509_VERSION_3) == 1 && number &&
            BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(raw)) != nullptr &&
            X509_gmtime_adj(X509_getm_notBefore(raw), -3600) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(raw), 24L * 3600) != nullptr &&
            X509_set_pubkey(raw, key) == 1 &&
            X509_NAME_add_entry_by_txt(X509_get_subject_name(raw), "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(commonName), -1,
                                       -1, 0) == 1 &&
            X509_set_issuer_name(raw, X509_get_subject_name(issuer ? issuer : raw)) == 1,
        "cannot fill in a certificate");
  return certificate;
}

}  // namespace

TlsTestServer::TlsTestServer(const std::string& subjectAltName, std::string redirectTarget) {
  const PrivateKey authorityKey = NewKey();
  const Certificate authority = NewCertificate(authorityKey.get(), "test authority", nullptr);
  AddExtension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign");
  AddExtension(authority.get(), authority.get(), NID_subject_key_identifier, "hash");
  Check(X509_sign(authority.get(), authorityKey.get(), EVP_sha256()) > 0, "cannot sign");

  const PrivateKey serverKey = NewKey();
  const Certificate server = NewCertificate(serverKey.get(), "test server", authority.get());
  AddExtension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(server.get(), authority.get(), NID_subject_alt_name, subjectAltName);
  AddExtension(server.get(), authority.get(), NID_authority_key_identifier, "keyid:always");
  Check(X509_sign(server.get(), authorityKey.get(), EVP_sha256()) > 0, "cannot sign");

  host::WriteCertificateFile(caFile(), authority.get());
  host::WriteCertificateFile(scratch_.path() / "server.pem", server.get());
  host::WriteKeyFile(scratch_.path() / "server-key.pem", serverKey.get());

  server_ = std::make_unique<httplib::SSLServer>((scratch_.path() / "server.pem").c_str(),
                                                 (scratch_.path() / "server-key.pem").c_str());
  if (!server_->is_valid()) {
    throw std::runtime_error("the test server cannot use its certificate");
  }
  server_->Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("secure", "text/plain");
  });
  server_->Get("/away", [target = std::move(redirectTarget)](const httplib::Request&,
                                                              httplib::Response& response) {
    response.set_redirect(target, 302);
    response.set_content("leaving", "text/plain");
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    throw std::runtime_error("the test server cannot bind a loopback port");
  }
  // Connections wait in the listen queue until the loop below takes them.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

TlsTestServer::~TlsTestServer() {
  // stop() only reaches a server whose loop has started.
  while (!server_->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server_->stop();
  thread_.join();
}

std::string TlsTestServer::origin() const { return "127.0.0.1:" + std::to_string(port_); }

std::filesystem::path TlsTestServer::caFile() const { return scratch_.path() / "ca.pem"; }

}  // namespace velmora::testing
