#pragma once

#include <string>
#include <variant>

#include "http/aws_sigv4.h"

namespace velmora {

// What signs requests to a bucket: the key pair, and the session token of
// temporary keys (sent as x-amz-security-token), empty for lasting ones.
struct AwsKeys {
  AwsCredentials credentials;
  std::string sessionToken;
};

// The keys the AWS tools would use: AWS_ACCESS_KEY_ID and
// AWS_SECRET_ACCESS_KEY (with AWS_SESSION_TOKEN) when both are set and no
// profile is asked for; otherwise the profile `profile` (empty:
// AWS_PROFILE, else "default") of the shared credentials file
// (AWS_SHARED_CREDENTIALS_FILE, else ~/.aws/credentials). Why none could be
// found otherwise, in English, never naming a secret.
std::variant<AwsKeys, std::string> AwsKeysFor(const std::string& profile);

// Reads `profile` from the text of a credentials file (INI: "[name]"
// sections of "key = value" lines, '#' and ';' comments).
std::variant<AwsKeys, std::string> AwsKeysInProfile(const std::string& text,
                                                    const std::string& profile);

}  // namespace velmora
