// The host parses identifiers straight from request paths and endpoints from
// its command line: any bytes must give a value or a clean refusal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/options.h"
#include "host/picture_id.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  velmora::host::ParsePictureId(bytes);
  try {
    velmora::host::ParseEndpoint(bytes);
  } catch (const velmora::host::OptionError&) {
  }
  return 0;
}
