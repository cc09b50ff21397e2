#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/server/connection_limits.h"
#include "host/server/endpoint.h"

namespace velmora::host {

// --store s3://BUCKET[/PREFIX] and its settings. The keys are never among
// them: they come from the environment or from a file.
struct S3StoreOptions {
  std::string bucket;
  // Put before every picture's identifier: "" or "folder/".
  std::string keyPrefix;
  std::string endpoint;
  std::string region = "us-east-1";
  bool virtualHost = false;
  // A credentials file; without one, AWS_ACCESS_KEY_ID and
  // AWS_SECRET_ACCESS_KEY.
  std::optional<std::filesystem::path> credentialsFile;
  // The authority to trust for an endpoint with a private one.
  std::optional<std::filesystem::path> caFile;
  // Answer picture requests with a redirect to a presigned URL of the
  // object instead of streaming it through the host.
  bool redirect = false;
};

struct HostOptions {
  Endpoint upload{"127.0.0.1", 8765};
  Endpoint pictures{"localhost", 8766};
  std::filesystem::path dataDir;
  std::uint64_t maxSize = 32ull * 1024 * 1024;
  // A certificate and key of the operator's own; without them the host makes
  // and uses a local authority in the data folder.
  std::optional<std::filesystem::path> certFile;
  std::optional<std::filesystem::path> keyFile;
  // Uploads must show one of the tokens in this file.
  std::optional<std::filesystem::path> tokenFile;
  // Where the pictures are seen from outside ("https://pics.example.org"),
  // when not at https:// and the picture listener's own address.
  std::optional<std::string> publicUrl;
  // Where uploaders reach the upload listener from outside, through a
  // proxy ("https://pics.example.org"): the start of the uploader
  // configurations' upload URL and of deletion links.
  std::optional<std::string> publicUploadUrl;
  // How long uploads may last, and last when they do not say (nothing:
  // never). Without a default, an upload that says nothing gets the longest.
  std::optional<std::chrono::seconds> maxExpire;
  std::optional<std::chrono::seconds> defaultExpire;
  // How often the records are swept for pictures that no upload refers to.
  std::chrono::milliseconds sweepInterval{600'000};
  // Uploads a minute for one token and for one client address; 0: no limit.
  unsigned uploadsPerMinutePerToken = 0;
  unsigned uploadsPerMinutePerAddress = 0;
  // Deadlines, rates and caps of every connection (--max-per-address,
  // --head-timeout, --rate-grace, --min-rate, --answer-timeout).
  ConnectionLimits limits;
  // Pictures in a bucket of an S3-compatible store instead of the data
  // folder; the data folder still holds the TLS files and uploads on their
  // way in.
  std::optional<S3StoreOptions> s3;
  // Store pictures as they came, Exif, XMP, comments and all, instead of
  // taking the metadata out of JPEG, PNG and GIF pictures (--keep-metadata).
  bool keepMetadata = false;
  // Print a configuration for this uploader ("sharex" or "picgo") and exit.
  std::optional<std::string> uploaderConfig;
  bool help = false;
};

// The start of every picture link: --public-url, or https:// and the
// picture listener's address (its port left out when it is 443).
std::string PublicBase(const HostOptions& options, int picturePort);
// The start of deletion links and of the uploaders' upload URL:
// --public-upload-url, or http:// and the upload listener's address.
std::string UploadBase(const HostOptions& options, int uploadPort);

class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the command line (without the program name). `defaultDataDir` is used
// unless --data is given. Throws OptionError with a message for the user.
HostOptions ParseOptions(const std::vector<std::string>& args,
                         const std::filesystem::path& defaultDataDir);

Endpoint ParseEndpoint(const std::string& text);

std::string UsageText();

}  // namespace velmora::host
