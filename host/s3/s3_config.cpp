#include "host/s3/s3_config.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host/s3/s3_endpoint.h"

namespace velmora {
namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool Printable(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return c > 0x20 && c < 0x7f; });
}

S3Result<S3Credentials> Checked(S3Credentials credentials, const std::string& source) {
  if (credentials.accessKeyId.empty() || credentials.secretAccessKey.empty()) {
    return SetupFailure("credentials", source + " lacks the access key id or the secret key");
  }
  // A key with spaces or control bytes would end up in a header line.
  if (!Printable(credentials.accessKeyId) || !Printable(credentials.secretAccessKey)) {
    return SetupFailure("credentials", source + " holds a key with a space or control character");
  }
  return credentials;
}

}  // namespace

S3Result<S3Credentials> CredentialsFromEnvironment() {
  const char* id = std::getenv("AWS_ACCESS_KEY_ID");
  const char* secret = std::getenv("AWS_SECRET_ACCESS_KEY");
  const char* token = std::getenv("AWS_SESSION_TOKEN");
  if (token != nullptr && *token != '\0') {
    return SetupFailure("credentials",
                        "AWS_SESSION_TOKEN is set, but temporary credentials are "
                        "not supported");
  }
  return Checked({id ? id : "", secret ? secret : ""},
                 "the environment (AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY)");
}

S3Result<S3Credentials> CredentialsFromFile(const std::filesystem::path& path,
                                            const std::string& profile) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    return SetupFailure("credentials", "the credentials file " + path.string() +
                                           " is missing or not a regular file");
  }
  std::ifstream in(path);
  if (!in) {
    return SetupFailure("credentials", "cannot read the credentials file " + path.string());
  }
  S3Credentials found;
  bool anySection = false;
  bool inProfile = true;  // lines before the first section count, for KEY=value files
  std::string line;
  while (std::getline(in, line)) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';') continue;
    if (trimmed.front() == '[' && trimmed.back() == ']') {
      std::string name = Trim(trimmed.substr(1, trimmed.size() - 2));
      if (!anySection) {
        // Sections exist: only the named profile counts, not loose lines.
        found = {};
        anySection = true;
      }
      inProfile = name == profile || name == "profile " + profile;
      continue;
    }
    const auto equals = trimmed.find('=');
    if (!inProfile || equals == std::string::npos) continue;
    const std::string key = Lower(Trim(trimmed.substr(0, equals)));
    const std::string value = Trim(trimmed.substr(equals + 1));
    if (key == "aws_access_key_id") found.accessKeyId = value;
    if (key == "aws_secret_access_key") found.secretAccessKey = value;
  }
  if (in.bad()) {
    return SetupFailure("credentials", "cannot read the credentials file " + path.string());
  }
  return Checked(std::move(found), "profile '" + profile + "' of " + path.string());
}

S3Result<S3Done> ValidateS3Config(const S3Config& config) {
  S3Result<S3Endpoint> endpoint = ParseS3Endpoint(config.endpoint);
  if (!endpoint) return endpoint.failure();
  if (!ValidBucketName(config.bucket)) {
    return SetupFailure("configuration", "bucket name '" + config.bucket +
                                             "' is not 3-63 lower-case letters, digits, dots "
                                             "and hyphens");
  }
  if (config.addressing == S3Addressing::kVirtualHost &&
      config.bucket.find('.') != std::string::npos && endpoint->scheme == "https") {
    return SetupFailure("configuration",
                        "a bucket name with dots cannot be a host name under TLS; use path-style "
                        "addressing");
  }
  if (config.region.empty() || !Printable(config.region) ||
      config.region.find(':') != std::string::npos) {
    return SetupFailure("configuration", "region '" + config.region + "' is not a region name");
  }
  S3Result<S3Credentials> credentials = Checked(config.credentials, "the configuration");
  if (!credentials) return credentials.failure();
  if (config.maxConnections == 0 || config.maxAttempts < 1) {
    return SetupFailure("configuration", "at least one connection and one attempt are needed");
  }
  if (!config.caFile.empty()) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(config.caFile, error)) {
      return SetupFailure("configuration",
                          "the CA file " + config.caFile.string() + " is not a readable file");
    }
  }
  return S3Done{};
}

}  // namespace velmora
