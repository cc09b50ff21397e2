#pragma once

#include <boost/asio/ssl/context.hpp>
#include <memory>

#include "host/tls/certificates.h"

namespace velmora::host {

// The TLS settings of a picture listener: TLS 1.2 and later, the operator's
// (or the local authority's) certificate chain and key. Throws ListenError
// when the two do not belong together.
std::unique_ptr<boost::asio::ssl::context> MakeTlsContext(const TlsFiles& tls);

}  // namespace velmora::host
