#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "upload/sxcu_file.h"

namespace velmora {

// The kinds of place a picture can be sent to.
enum class DestinationKind {
  Builtin,  // the image host protocol (velmora-host), set by the environment
  Custom,   // a ShareX custom uploader (.sxcu)
  S3,       // a bucket of an S3-compatible store
};

// "builtin", "sxcu", "s3": as the destinations file and the CLI name them.
std::string_view KindWord(DestinationKind kind);
std::optional<DestinationKind> KindOfWord(std::string_view word);

// A bucket that pictures are put into, each under a key made from a
// template, and linked from a public URL base. Holds no secret: the keys
// come from the environment or ~/.aws/credentials (AwsCredentialsFor).
struct S3Bucket {
  std::string endpoint;  // http(s)://host[:port], the store's address
  std::string region = "us-east-1";
  std::string bucket;
  bool pathStyle = false;  // endpoint/bucket/key; otherwise bucket.host/key
  // {date} the day (UTC) as YYYY-MM-DD, {sha256} the picture's SHA-256 in
  // lower-case hex, {ext} its extension as told by its bytes, {name} the
  // file name without its extension.
  std::string keyTemplate = "{date}/{sha256}.{ext}";
  // Links are this, "/" and the key; empty: the object's own URL.
  std::string publicUrl;
  std::string profile;  // of ~/.aws/credentials; empty: AWS_PROFILE, else "default"
  std::string caFile;   // authorities trusted besides the system's
  // The canned ACL each picture is put with, so that its public link can
  // be fetched by anyone; empty sends none (a bucket whose policy does it).
  std::string acl = "public-read";

  friend bool operator==(const S3Bucket&, const S3Bucket&) = default;
};

// One place pictures can go, under a name of the user's.
struct Destination {
  std::string name;
  DestinationKind kind = DestinationKind::Builtin;
  CustomUploader custom;  // Custom
  S3Bucket s3;            // S3

  friend bool operator==(const Destination&, const Destination&) = default;
};

// The name of the built-in destination, which always exists.
inline constexpr std::string_view kBuiltinDestinationName = "velmora";

// The built-in destination.
Destination BuiltinDestination();

// Why `bucket` cannot be used, in English; empty when it can.
std::string S3BucketProblem(const S3Bucket& bucket);

// Why `name` cannot name a destination: empty, too long (over 100 bytes),
// or holding a control character, which would steer a terminal or split a
// line. Empty when it can.
std::string DestinationNameProblem(std::string_view name);

}  // namespace velmora
