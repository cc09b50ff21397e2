#pragma once

#include "http/http_request.h"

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

}  // namespace velmora
