#pragma once

#include <httplib.h>

#include <stdexcept>

#include "host/options.h"

namespace velmora::host {

class ListenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Binds the server to the endpoint and returns the port it got (the free
// one the system chose for port 0). Throws ListenError naming `role`.
int BindListener(httplib::Server& server, const Endpoint& endpoint, const char* role);

// Answers errors that the server raises itself (unknown paths, malformed
// requests, bodies over the limit) with a short body of the given kind,
// unless the handler already wrote one.
void SetErrorBodies(httplib::Server& server, bool json);

// The error object of the upload protocol. Its value is kept apart from the
// colon by a space: clients take the first value right after a colon and a
// quote as the picture's identifier, and an error must never look like one.
std::string JsonError(const std::string& message);

}  // namespace velmora::host
