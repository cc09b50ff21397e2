#pragma once

#include <stdexcept>
#include <string>

namespace velmora::host {

class ListenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The error object of the upload protocol. Its value is kept apart from the
// colon by a space: clients take the first value right after a colon and a
// quote as the picture's identifier, and an error must never look like one.
std::string JsonError(const std::string& message);

}  // namespace velmora::host
