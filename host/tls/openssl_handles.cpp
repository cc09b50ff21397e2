#include "host/tls/openssl_handles.h"

#include <openssl/err.h>

namespace velmora::host {

std::string TakeOpenSslError() {
  unsigned long code = 0;
  unsigned long last = 0;
  while ((code = ERR_get_error()) != 0) last = code;
  if (last == 0) return "unknown OpenSSL error";
  char text[256];
  ERR_error_string_n(last, text, sizeof text);
  return text;
}

}  // namespace velmora::host
