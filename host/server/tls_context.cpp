#include "host/server/tls_context.h"

#include <openssl/ssl.h>

#include "host/server/listener.h"

namespace velmora::host {

namespace ssl = boost::asio::ssl;
using boost::system::error_code;

std::unique_ptr<ssl::context> MakeTlsContext(const TlsFiles& tls) {
  auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                       ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                       ssl::context::no_compression);
  SSL_CTX* native = context->native_handle();
  // Idle connections keep no read or write buffers, as nginx does.
  SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
  error_code error;
  context->use_certificate_chain_file(tls.certificate.string(), error);
  if (!error) context->use_private_key_file(tls.key.string(), ssl::context::pem, error);
  if (error || SSL_CTX_check_private_key(native) != 1) {
    throw ListenError("cannot use the certificate " + tls.certificate.string() + " with the key " +
                      tls.key.string());
  }
  return context;
}

}  // namespace velmora::host
