/*
 * Checks a host's picture listener end to end. FetchPicture sends one HTTPS GET for /large/<id>,
 * trusting the host's CA file. ExpectServesPicture runs it once per HTTP version and compares the
 * reply's status, type, length and body with the sample.
 */
#include "tests/support/served_picture.h"

#include <gtest/gtest.h>

namespace velmora::testing {

CurlReply FetchPicture(const HostProcess& host, const std::string& id, bool http10) {
  return Perform({.url = "https://" + host.pictureHost() + "/large/" + id,
                  .caFile = host.caFile(),
                  .http10 = http10});
}

void ExpectServesPicture(const HostProcess& host, const std::string& id,
                         const SamplePicture& picture) {
  for (const bool http10 : {false, true}) {
    SCOPED_TRACE(http10 ? "HTTP/1.0" : "HTTP/1.1");
    const CurlReply fetched = FetchPicture(host, id, http10);
    // A failed transfer returns from the whole helper, so a version still to run is skipped.
    ASSERT_EQ(fetched.code, CURLE_OK) << fetched.error;
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.contentType, picture.mimeType);
    EXPECT_EQ(fetched.contentLength, static_cast<curl_off_t>(picture.bytes.size()));
    // A mismatch prints only the short message, not both byte sequences.
    EXPECT_TRUE(fetched.body == picture.bytes) << "the served bytes differ";
  }
}

}  // namespace velmora::testing
