#include "http/transport_problem.h"

#include <curl/curl.h>

#include <cerrno>

namespace velmora {

TransportProblem ProblemOf(const TransportFailure& failure) {
  switch (failure.code) {
    case CURLE_OK:
      return TransportProblem::None;
    case CURLE_COULDNT_CONNECT:
      return failure.osError == ECONNREFUSED ? TransportProblem::ConnectionRefused
                                             : TransportProblem::CannotConnect;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransportProblem::HostNotFound;
    case CURLE_OPERATION_TIMEDOUT:
      return TransportProblem::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED:
      return TransportProblem::SecureConnection;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return TransportProblem::ConnectionLost;
    case CURLE_FILESIZE_EXCEEDED:
      return TransportProblem::ReplyTooLarge;
    default:
      return TransportProblem::Other;
  }
}

bool MayRetry(TransportProblem problem) {
  switch (problem) {
    case TransportProblem::ConnectionRefused:
    case TransportProblem::CannotConnect:
    case TransportProblem::HostNotFound:
    case TransportProblem::TimedOut:
    case TransportProblem::ConnectionLost:
      return true;
    default:
      return false;
  }
}

}  // namespace velmora
