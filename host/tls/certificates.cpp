#include "host/tls/certificates.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <system_error>

#include "host/tls/openssl_handles.h"
#include "host/tls/pem_files.h"
#include "text/unique_fd.h"

namespace velmora::host {

namespace {

constexpr long kDay = 24L * 60 * 60;
constexpr long kAuthorityDays = 3650;
// Within what browsers and TLS libraries accept for a server certificate.
constexpr long kServerDays = 397;
// A certificate this close to its end is replaced at start-up.
constexpr long kRenewDays = 30;

void Check(bool ok, const std::string& what) {
  if (!ok) throw CertificateError(what + ": " + TakeOpenSslError());
}

PrivateKey NewKey() {
  // P-256 is quick to make, which keeps first starts (and tests) fast.
  PrivateKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  Check(key != nullptr, "cannot make a key");
  return key;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  Check(extension != nullptr && X509_add_ext(certificate, extension.get(), -1) == 1,
        std::string("cannot add extension ") + value);
}

// A certificate for `key` named `commonName`, not yet signed and without
// extensions. `issuer` is null for a self-signed one.
Certificate NewCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, long days) {
  Certificate certificate(X509_new());
  Check(certificate != nullptr, "cannot make a certificate");
  X509* raw = certificate.get();
  Check(X509_set_version(raw, X509_VERSION_3) == 1, "cannot set the version");

  unsigned char serial[16];
  Check(RAND_bytes(serial, sizeof serial) == 1, "cannot make a serial number");
  serial[0] &= 0x7F;  // serial numbers are positive
  BigNumber number(BN_bin2bn(serial, sizeof serial, nullptr));
  Check(number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(raw)) != nullptr,
        "cannot set the serial number");

  // An hour of slack for clocks that are a little behind.
  Check(X509_gmtime_adj(X509_getm_notBefore(raw), -3600) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(raw), days * kDay) != nullptr,
        "cannot set the validity");
  Check(X509_set_pubkey(raw, key) == 1, "cannot set the public key");
  X509_NAME* subject = X509_get_subject_name(raw);
  Check(X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("velmora-host"), -1, -1,
                                   0) == 1 &&
            X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                       0) == 1,
        "cannot set the subject");
  Check(X509_set_issuer_name(raw, X509_get_subject_name(issuer ? issuer : raw)) == 1,
        "cannot set the issuer");
  return certificate;
}

struct Authority {
  Certificate certificate;
  PrivateKey key;
};

Authority NewAuthority() {
  Authority authority{nullptr, NewKey()};
  authority.certificate =
      NewCertificate(authority.key.get(), "velmora-host local authority", nullptr, kAuthorityDays);
  X509* raw = authority.certificate.get();
  AddExtension(raw, raw, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
  AddExtension(raw, raw, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(raw, raw, NID_subject_key_identifier, "hash");
  Check(X509_sign(raw, authority.key.get(), EVP_sha256()) > 0, "cannot sign the authority");
  return authority;
}

Certificate NewServerCertificate(const Authority& authority, EVP_PKEY* key) {
  X509* issuer = authority.certificate.get();
  Certificate certificate = NewCertificate(key, "localhost", issuer, kServerDays);
  X509* raw = certificate.get();
  AddExtension(raw, issuer, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(raw, issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  AddExtension(raw, issuer, NID_ext_key_usage, "serverAuth");
  AddExtension(raw, issuer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
  AddExtension(raw, issuer, NID_subject_key_identifier, "hash");
  AddExtension(raw, issuer, NID_authority_key_identifier, "keyid:always");
  Check(X509_sign(raw, authority.key.get(), EVP_sha256()) > 0,
        "cannot sign the server certificate");
  return certificate;
}

bool StillValidFor(X509* certificate, long days) {
  std::time_t then = std::time(nullptr) + days * kDay;
  return X509_cmp_time(X509_get0_notAfter(certificate), &then) > 0;
}

bool ServerCertificateUsable(X509* certificate, EVP_PKEY* key, const Authority& authority) {
  return certificate && key && X509_check_private_key(certificate, key) == 1 &&
         X509_verify(certificate, X509_get0_pubkey(authority.certificate.get())) == 1 &&
         StillValidFor(certificate, kRenewDays);
}

// Two hosts starting on one fresh data folder must not make two authorities.
class FolderLock final {
 public:
  explicit FolderLock(const std::filesystem::path& path)
      : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (!fd_) {
      throw CertificateError("cannot create " + path.string() + ": " +
                             std::generic_category().message(errno));
    }
    while (flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }

 private:
  // Closing the descriptor drops the lock.
  UniqueFd fd_;
};

}  // namespace

TlsFiles EnsureLocalCertificates(const std::filesystem::path& dataDir) {
  const TlsFiles files{dataDir / "localhost.pem", dataDir / "localhost-key.pem",
                       dataDir / "ca.pem"};
  const auto authorityKeyFile = dataDir / "ca-key.pem";
  FolderLock lock(dataDir / "tls.lock");

  Authority authority;
  const bool haveAuthority =
      std::filesystem::exists(files.authority) || std::filesystem::exists(authorityKeyFile);
  if (haveAuthority) {
    authority.certificate = ReadCertificateFile(files.authority);
    authority.key = ReadKeyFile(authorityKeyFile);
    // Never overwrite an authority that clients may already trust.
    if (!authority.certificate || !authority.key ||
        X509_check_private_key(authority.certificate.get(), authority.key.get()) != 1) {
      throw CertificateError("the local authority in " + files.authority.string() + " and " +
                             authorityKeyFile.string() +
                             " is unreadable or mismatched; remove both to make a new one");
    }
  } else {
    authority = NewAuthority();
    WriteKeyFile(authorityKeyFile, authority.key.get());
    WriteCertificateFile(files.authority, authority.certificate.get());
  }

  Certificate server = ReadCertificateFile(files.certificate);
  PrivateKey serverKey = ReadKeyFile(files.key);
  if (!ServerCertificateUsable(server.get(), serverKey.get(), authority)) {
    serverKey = NewKey();
    server = NewServerCertificate(authority, serverKey.get());
    WriteKeyFile(files.key, serverKey.get());
    WriteCertificateFile(files.certificate, server.get());
  }
  return files;
}

}  // namespace velmora::host
