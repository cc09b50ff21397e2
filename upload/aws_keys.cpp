#include "upload/aws_keys.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace velmora {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::variant<AwsKeys, std::string> AwsKeysInProfile(const std::string& text,
                                                    const std::string& profile) {
  AwsKeys keys;
  bool inProfile = false, found = false;
  std::istringstream lines(text);
  for (std::string raw; std::getline(lines, raw);) {
    const std::string_view line = Trimmed(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      inProfile = close != std::string_view::npos && Trimmed(line.substr(1, close - 1)) == profile;
      found = found || inProfile;
      continue;
    }
    if (!inProfile) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trimmed(line.substr(0, equals));
    const std::string value(Trimmed(line.substr(equals + 1)));
    if (key == "aws_access_key_id") keys.credentials.accessKeyId = value;
    if (key == "aws_secret_access_key") keys.credentials.secretAccessKey = value;
    if (key == "aws_session_token") keys.sessionToken = value;
  }
  if (!found) return "the credentials file has no profile [" + profile + "]";
  if (keys.credentials.accessKeyId.empty() || keys.credentials.secretAccessKey.empty()) {
    return "the profile [" + profile + "] lacks aws_access_key_id or aws_secret_access_key";
  }
  return keys;
}

std::variant<AwsKeys, std::string> AwsKeysFor(const std::string& profile) {
  const std::string id = Environment("AWS_ACCESS_KEY_ID");
  const std::string secret = Environment("AWS_SECRET_ACCESS_KEY");
  if (profile.empty() && !id.empty() && !secret.empty()) {
    return AwsKeys{{id, secret}, Environment("AWS_SESSION_TOKEN")};
  }
  std::string chosen = profile.empty() ? Environment("AWS_PROFILE") : profile;
  if (chosen.empty()) chosen = "default";
  std::string file = Environment("AWS_SHARED_CREDENTIALS_FILE");
  if (file.empty()) {
    const std::string home = Environment("HOME");
    if (home.empty()) {
      return std::string(
          "no S3 keys: AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY are not set "
          "and HOME names no folder for ~/.aws/credentials");
    }
    file = home + "/.aws/credentials";
  }
  std::ifstream in(file);
  if (!in) {
    return "no S3 keys: AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY are not set and " + file +
           " cannot be read";
  }
  std::stringstream text;
  text << in.rdbuf();
  auto keys = AwsKeysInProfile(text.str(), chosen);
  if (const auto* problem = std::get_if<std::string>(&keys)) return file + ": " + *problem;
  return keys;
}

}  // namespace velmora
