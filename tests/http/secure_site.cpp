/*
 * Sets up a throwaway HTTPS site for tests. The constructor makes a fresh EC authority and a
 * server certificate that the authority signs for the given subjectAltName, and writes them as PEM
 * files into the site's scratch directory. A ScriptedServer then serves TLS with that identity. It
 * answers "/away" with a 302 to the redirect target and every other path with 200 "secure".
 * caFile() returns the authority's path so a test can trust exactly this site through
 * VELMORA_CA_FILE.
 */
#include "tests/http/secure_site.h"

#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

#include "host/tls/openssl_handles.h"
#include "host/tls/pem_files.h"
#include "tests/support/http_message.h"

namespace velmora::testing {
namespace {

using host::Certificate;
using host::PrivateKey;

// Every OpenSSL step goes through here, so any failure throws with the library's queued error text
// appended.
void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + host::TakeOpenSslError());
}

PrivateKey NewKey() {
  // A P-256 key is generated in a single call; a null result means generation failed.
  PrivateKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  Check(key != nullptr, "cannot make a key");
  return key;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The context names both issuer and subject, so values such as "hash" and "keyid:always" can
  // compute key identifiers from the right certificates. The -1 below appends the extension at the
  // end.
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
  // An ASN.1 INTEGER is signed, so clearing the top bit keeps the random serial positive.
  serial[0] &= 0x7F;
  host::BigNumber number(BN_bin2bn(serial, sizeof serial, nullptr));
  // The certificate is valid from an hour ago to a day ahead, so small clock differences between
  // processes cannot make it not yet valid. With no issuer, the issuer name is the certificate's
  // own subject.
  Check(X509_set_version(raw, X509_VERSION_3) == 1 && number &&
            BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(raw)) != nullptr &&
            X509_gmtime_adj(X509_getm_notBefore(raw), -3600) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(raw), 24L * 3600) != nullptr &&
            X509_set_pubkey(raw, key) == 1 &&
            X509_NAME_add_entry_by_txt(X509_get_subject_name(raw), "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                       0) == 1 &&
            X509_set_issuer_name(raw, X509_get_subject_name(issuer ? issuer : raw)) == 1,
        "cannot fill in a certificate");
  return certificate;
}

// Writes a fresh authority to DIR/ca.pem and a server certificate it signs
// for `subjectAltName` to DIR/server.pem with its key; gives the latter two.
TlsIdentity MakeIdentity(const std::filesystem::path& dir, const std::string& subjectAltName) {
  const PrivateKey authorityKey = NewKey();
  const Certificate authority = NewCertificate(authorityKey.get(), "test authority", nullptr);
  // The extensions make this an authority that may only sign certificates. Its subject key
  // identifier is needed later, when the server certificate sets "keyid:always".
  AddExtension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign");
  AddExtension(authority.get(), authority.get(), NID_subject_key_identifier, "hash");
  // Signing comes after every extension is added, because the signature covers them.
  Check(X509_sign(authority.get(), authorityKey.get(), EVP_sha256()) > 0, "cannot sign");

  const PrivateKey serverKey = NewKey();
  const Certificate server = NewCertificate(serverKey.get(), "test server", authority.get());
  AddExtension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(server.get(), authority.get(), NID_subject_alt_name, subjectAltName);
  // "keyid:always" makes adding this extension fail unless the authority carries the subject key
  // identifier added above.
  AddExtension(server.get(), authority.get(), NID_authority_key_identifier, "keyid:always");
  Check(X509_sign(server.get(), authorityKey.get(), EVP_sha256()) > 0, "cannot sign");

  // The authority goes only to a file for clients to trust. The server gets its certificate and
  // key paths back.
  host::WriteCertificateFile(dir / "ca.pem", authority.get());
  const TlsIdentity identity{dir / "server.pem", dir / "server-key.pem"};
  host::WriteCertificateFile(identity.certificateChain, server.get());
  host::WriteKeyFile(identity.privateKey, serverKey.get());
  return identity;
}

ScriptedServer::Script SiteScript(std::string redirectTarget) {
  return [redirectTarget = std::move(redirectTarget)](ScriptedConnection& connection) {
    // A connection may carry several requests. The loop ends when readRequest returns nothing.
    while (const auto request = connection.readRequest()) {
      const std::string reply =
          RequestTarget(*request) == "/away"
              ? HttpReply("HTTP/1.1 302 Found",
                          {"Location: " + redirectTarget, "Content-Type: text/plain"}, "leaving")
              : HttpReply("HTTP/1.1 200 OK", {"Content-Type: text/plain"}, "secure");
      // The loop stops once a send fails or the request asked for the connection to close after
      // the reply.
      if (!connection.send(reply) || ClosesAfterReply(*request)) return;
    }
  };
}

}  // namespace

// The identity's files are written into the scratch directory before the server that loads them is
// built.
SecureSite::SecureSite(const std::string& subjectAltName, std::string redirectTarget)
    : server_(SiteScript(std::move(redirectTarget)),
              MakeIdentity(scratch_.path(), subjectAltName)) {}

// The path matches the one MakeIdentity writes the authority to.
std::filesystem::path SecureSite::caFile() const { return scratch_.path() / "ca.pem"; }

}  // namespace velmora::testing
