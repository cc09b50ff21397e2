#include "host/server/listener.h"

#include <nlohmann/json.hpp>

namespace velmora::host {

std::string JsonError(const std::string& message) {
  // The library writes no space after a colon, which this format needs; it
  // still writes the value, with every escape JSON asks for.
  return "{\"error\": " +
         nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "}\n";
}

}  // namespace velmora::host
