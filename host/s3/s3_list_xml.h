#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct S3ListPage {
  bool valid = false;  // a ListBucketResult at all
  std::vector<std::string> keys;
  bool truncated = false;
  std::string nextToken;
};

// Reads a ListObjectsV2 reply: <Key> of each <Contents>, <IsTruncated> and
// <NextContinuationToken>, with XML's character references resolved. Not a
// general XML reader: S3 writes these elements flat, without attributes.
S3ListPage ParseS3ListPage(std::string_view xml);

// "a &amp; b" -> "a & b"; the five named references and numeric ones.
// A reference it cannot read is kept as it stands.
std::string XmlUnescape(std::string_view text);

}  // namespace velmora
