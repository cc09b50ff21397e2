#include "upload/destination.h"

#include "upload/host_setting.h"

namespace velmora {

std::string_view KindWord(DestinationKind kind) {
  switch (kind) {
    case DestinationKind::Builtin:
      return "builtin";
    case DestinationKind::Custom:
      return "sxcu";
    case DestinationKind::S3:
      return "s3";
  }
  return "builtin";
}

std::optional<DestinationKind> KindOfWord(std::string_view word) {
  for (const DestinationKind kind :
       {DestinationKind::Builtin, DestinationKind::Custom, DestinationKind::S3}) {
    if (KindWord(kind) == word) return kind;
  }
  return std::nullopt;
}

Destination BuiltinDestination() {
  Destination destination;
  destination.name = std::string(kBuiltinDestinationName);
  destination.kind = DestinationKind::Builtin;
  return destination;
}

namespace {

std::string OriginProblem(std::string_view url, const char* what) {
  std::string_view rest;
  if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else {
    return std::string(what) + " must begin with http:// or https://";
  }
  const std::size_t slash = rest.find('/');
  const std::string problem = HostSettingProblem(rest.substr(0, slash));
  if (!problem.empty()) return std::string(what) + ": " + problem;
  for (const char c : rest.substr(slash == std::string_view::npos ? rest.size() : slash)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '?' || c == '#') {
      return std::string(what) + " may hold no space, control character, query or fragment";
    }
  }
  return {};
}

bool IsBucketByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

std::string S3BucketProblem(const S3Bucket& bucket) {
  if (bucket.endpoint.empty()) return "the bucket has no endpoint";
  std::string problem = OriginProblem(bucket.endpoint, "the endpoint");
  if (!problem.empty()) return problem;
  if (bucket.bucket.size() < 3 || bucket.bucket.size() > 63) {
    return "a bucket name has 3 to 63 characters";
  }
  for (const char c : bucket.bucket) {
    if (!IsBucketByte(c)) {
      return "a bucket name holds only lower-case letters, digits, '-' and '.'";
    }
  }
  if (bucket.region.empty()) return "the region is empty";
  for (const char c : bucket.region) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
      return "a region holds only lower-case letters, digits and '-'";
    }
  }
  if (bucket.keyTemplate.find("{sha256}") == std::string::npos) {
    return "the key template must hold {sha256}, so that two pictures never share a key";
  }
  if (!bucket.publicUrl.empty()) {
    problem = OriginProblem(bucket.publicUrl, "the public URL");
    if (!problem.empty()) return problem;
  }
  for (const char c : bucket.acl) {
    if (!((c >= 'a' && c <= 'z') || c == '-'))
      return "an ACL holds only lower-case letters and '-'";
  }
  for (const char c : bucket.profile) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '[' || c == ']') {
      return "a profile name holds no control character or bracket";
    }
  }
  return {};
}

std::string DestinationNameProblem(std::string_view name) {
  if (name.empty()) return "a destination name may not be empty";
  if (name.size() > 100) return "a destination name has at most 100 bytes";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return "a destination name holds no control character";
  }
  return {};
}

}  // namespace velmora
