#pragma once

#include "http/curl_failure.h"

namespace velmora {

// The kinds of transport failure a user can act on, drawn from curl's many
// result codes.
enum class TransportProblem {
  None,
  ConnectionRefused,  // nothing listens at the port
  CannotConnect,      // the host could not be reached otherwise
  HostNotFound,       // the name does not resolve
  TimedOut,           // connect, stall or reply deadline
  SecureConnection,   // TLS handshake or certificate check failed
  ConnectionLost,     // the connection broke or the reply was cut short
  ReplyTooLarge,      // the reply passed the request's replyLimit
  Other,
};

TransportProblem ProblemOf(const TransportFailure& failure);

// Whether another attempt may fare better: the name did not resolve, the
// connection could not be made, timed out or broke. A refusal by TLS or a
// limit of ours would only come again.
bool MayRetry(TransportProblem problem);

}  // namespace velmora
