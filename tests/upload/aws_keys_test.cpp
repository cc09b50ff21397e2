// Keys for a bucket come the way the AWS tools find them.
#include "upload/aws_keys.h"

#include <gtest/gtest.h>

#include <variant>

#include "tests/support/temp_dir.h"
#include "tests/support/wire.h"

namespace velmora::testing {
namespace {

constexpr const char* kCredentials =
    "# keys\n"
    "[default]\n"
    "aws_access_key_id = DEFAULTID\n"
    "aws_secret_access_key=defaultsecret\n"
    "\n"
    "[ work ]\n"
    "; temporary ones\n"
    "aws_access_key_id = WORKID\n"
    "aws_secret_access_key = worksecret\n"
    "aws_session_token = worktoken\n"
    "[half]\n"
    "aws_access_key_id = HALF\n";

TEST(AwsKeys, ProfilesOfACredentialsFile) {
  auto keys = AwsKeysInProfile(kCredentials, "work");
  ASSERT_TRUE(std::holds_alternative<AwsKeys>(keys));
  EXPECT_EQ(std::get<AwsKeys>(keys).credentials.accessKeyId, "WORKID");
  EXPECT_EQ(std::get<AwsKeys>(keys).credentials.secretAccessKey, "worksecret");
  EXPECT_EQ(std::get<AwsKeys>(keys).sessionToken, "worktoken");
  keys = AwsKeysInProfile(kCredentials, "default");
  ASSERT_TRUE(std::holds_alternative<AwsKeys>(keys));
  EXPECT_EQ(std::get<AwsKeys>(keys).credentials.accessKeyId, "DEFAULTID");
  EXPECT_EQ(std::get<AwsKeys>(keys).sessionToken, "");
}

TEST(AwsKeys, AMissingOrHalfProfileIsSaidWithoutItsSecret) {
  for (const char* profile : {"none", "half"}) {
    const auto keys = AwsKeysInProfile(kCredentials, profile);
    ASSERT_TRUE(std::holds_alternative<std::string>(keys)) << profile;
    EXPECT_NE(std::get<std::string>(keys).find(profile), std::string::npos);
  }
}

TEST(AwsKeys, TheEnvironmentComesFirstUnlessAProfileIsAskedFor) {
  TempDir dir;
  ScopedEnv file("AWS_SHARED_CREDENTIALS_FILE", dir.Write("credentials", kCredentials));
  ScopedEnv id("AWS_ACCESS_KEY_ID", "ENVID");
  ScopedEnv secret("AWS_SECRET_ACCESS_KEY", "envsecret");
  ScopedEnv token("AWS_SESSION_TOKEN", "envtoken");
  ScopedEnv profile("AWS_PROFILE", std::nullopt);
  auto keys = AwsKeysFor("");
  ASSERT_TRUE(std::holds_alternative<AwsKeys>(keys));
  EXPECT_EQ(std::get<AwsKeys>(keys).credentials.accessKeyId, "ENVID");
  EXPECT_EQ(std::get<AwsKeys>(keys).sessionToken, "envtoken");
  keys = AwsKeysFor("work");
  ASSERT_TRUE(std::holds_alternative<AwsKeys>(keys));
  EXPECT_EQ(std::get<AwsKeys>(keys).credentials.accessKeyId, "WORKID");

  ScopedEnv noId("AWS_ACCESS_KEY_ID", std::nullopt);
  ScopedEnv chosen("AWS_PROFILE", "work");
  keys = AwsKeysFor("");
  ASSERT_TRUE(std::holds_alternative<AwsKeys>(keys));
  EXPECT_EQ(std::get<AwsKeys>(keys).credentials.accessKeyId, "WORKID");
}

}  // namespace
}  // namespace velmora::testing
