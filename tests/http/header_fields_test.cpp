// The reply's head as every transfer reads it (the client's requests and
// the host's S3 store alike), and which transport failures are worth
// another attempt: pure rules of the one curl engine.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "http/header_block.h"
#include "http/transport_problem.h"

namespace velmora::testing {
namespace {

struct FieldsCase {
  const char* name;
  std::vector<std::string> lines;  // as curl hands them over
  HeaderFields fields;
  std::string block;  // the closed block; empty when it never closed
};

void PrintTo(const FieldsCase& c, std::ostream* out) { *out << c.name; }

class Fields : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(Fields, AreThoseOfTheLastReply) {
  const FieldsCase& c = GetParam();
  HeaderBlockCollector collector;
  for (const std::string& line : c.lines) {
    std::string copy = line;
    EXPECT_EQ(HeaderBlockCollector::OnHeader(copy.data(), 1, copy.size(), &collector), copy.size());
  }
  EXPECT_EQ(collector.fields(), c.fields);
  EXPECT_EQ(collector.block(), c.block);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Fields,
    ::testing::Values(
        FieldsCase{
            "NamesLowerCasedValuesTrimmed",
            {"HTTP/1.1 200 OK\r\n", "Content-Type:  image/png \t\r\n", "ETag:\"x\"\r\n", "\r\n"},
            {{"content-type", "image/png"}, {"etag", "\"x\""}},
            "HTTP/1.1 200 OK\r\nContent-Type:  image/png \t\r\nETag:\"x\"\r\n"},
        FieldsCase{"AnInterimReplyIsForgotten",
                   {"HTTP/1.1 100 Continue\r\n", "X-Early: 1\r\n", "\r\n",
                    "HTTP/1.1 201 Created\r\n", "Location: /a\r\n", "\r\n"},
                   {{"location", "/a"}},
                   "HTTP/1.1 201 Created\r\nLocation: /a\r\n"},
        FieldsCase{"BareLineFeedsAndLinesWithoutColon",
                   {"HTTP/1.0 404 Not Found\n", "no colon here\n", "X-Empty:\n", "\n"},
                   {{"x-empty", ""}},
                   "HTTP/1.0 404 Not Found\r\nno colon here\r\nX-Empty:\r\n"},
        FieldsCase{"AHeadCutShortStillHasItsFields",
                   {"HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n"},
                   {{"content-length", "5"}},
                   ""},
        FieldsCase{"TrailersAreNotFields",
                   {"HTTP/1.1 200 OK\r\n", "Trailer: X-Sum\r\n", "\r\n", "X-Sum: 9\r\n", "\r\n"},
                   {{"trailer", "X-Sum"}},
                   "HTTP/1.1 200 OK\r\nTrailer: X-Sum\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Fields, FindHeaderGivesTheFirstOfAName) {
  const HeaderFields fields{{"set-cookie", "a=1"}, {"set-cookie", "b=2"}, {"etag", ""}};
  EXPECT_EQ(FindHeader(fields, "set-cookie"), "a=1");
  EXPECT_EQ(FindHeader(fields, "etag"), "");
  EXPECT_EQ(FindHeader(fields, "Set-Cookie"), std::nullopt);  // names are asked in lower case
  EXPECT_EQ(FindHeader(fields, "location"), std::nullopt);
}

struct RetryCase {
  CURLcode code;
  long osError;
  bool retry;
};

void PrintTo(const RetryCase& c, std::ostream* out) {
  *out << "curl " << static_cast<int>(c.code) << " errno " << c.osError;
}

class Retry : public ::testing::TestWithParam<RetryCase> {};

TEST_P(Retry, OnlyWhereAnotherAttemptMayFareBetter) {
  const RetryCase& c = GetParam();
  EXPECT_EQ(MayRetry(ProblemOf(TransportFailure{static_cast<int>(c.code), "", c.osError})),
            c.retry);
}

INSTANTIATE_TEST_SUITE_P(Codes, Retry,
                         ::testing::Values(RetryCase{CURLE_COULDNT_RESOLVE_HOST, 0, true},
                                           RetryCase{CURLE_COULDNT_CONNECT, ECONNREFUSED, true},
                                           RetryCase{CURLE_COULDNT_CONNECT, EHOSTUNREACH, true},
                                           RetryCase{CURLE_OPERATION_TIMEDOUT, 0, true},
                                           RetryCase{CURLE_SEND_ERROR, 0, true},
                                           RetryCase{CURLE_RECV_ERROR, 0, true},
                                           RetryCase{CURLE_GOT_NOTHING, 0, true},
                                           RetryCase{CURLE_PARTIAL_FILE, 0, true},
                                           RetryCase{CURLE_OK, 0, false},
                                           RetryCase{CURLE_PEER_FAILED_VERIFICATION, 0, false},
                                           RetryCase{CURLE_SSL_CONNECT_ERROR, 0, false},
                                           RetryCase{CURLE_FILESIZE_EXCEEDED, 0, false},
                                           RetryCase{CURLE_ABORTED_BY_CALLBACK, 0, false},
                                           RetryCase{CURLE_WRITE_ERROR, 0, false},
                                           RetryCase{CURLE_UNSUPPORTED_PROTOCOL, 0, false}));

}  // namespace
}  // namespace velmora::testing
