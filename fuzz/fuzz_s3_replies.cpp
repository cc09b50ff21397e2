// What the object store sends back is read by the S3 client: list pages
// with their character references, and endpoints from the command line.
// Any bytes must give a value or a clean refusal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/s3/s3_endpoint.h"
#include "host/s3/s3_list_xml.h"
#include "http/aws_sigv4.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const velmora::S3ListPage page = velmora::ParseS3ListPage(bytes);
  for (const std::string& key : page.keys) {
    velmora::AwsUriEncode(key, true);
  }
  velmora::XmlUnescape(bytes);
  velmora::ParseS3Endpoint(std::string(bytes)).ok();
  return 0;
}
