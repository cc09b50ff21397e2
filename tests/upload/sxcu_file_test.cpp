// Reading and writing ShareX custom uploader files: what is taken, what is
// refused and in which field.
#include "upload/sxcu_file.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

CustomUploader Read(const std::string& json) {
  auto read = ReadSxcu(json);
  if (auto* problem = std::get_if<SxcuProblem>(&read)) {
    ADD_FAILURE() << problem->field << ": " << problem->why;
    return {};
  }
  return std::get<CustomUploader>(std::move(read));
}

TEST(SxcuFile, ReadsEveryFieldAnUploadUses) {
  const CustomUploader uploader = Read(R"({
    "Version": "15.0.0",
    "Name": "Example host",
    "DestinationType": "ImageUploader, FileUploader",
    "RequestMethod": "post",
    "RequestURL": "https://up.example/api/1/upload?key=abc&name=a%20b+c",
    "Parameters": {"format": "json", "key": "override"},
    "Headers": {"Authorization": "Bearer t0ken", "X-Name": "{filename}"},
    "Body": "MultipartFormData",
    "Arguments": {"album": "holiday", "expire": 3600},
    "FileFormName": "source",
    "URL": "{json:image.url}",
    "ThumbnailURL": "{json:image.thumb.url}",
    "DeletionURL": "{json:image.delete_url}",
    "ErrorMessage": "{json:error.message}",
    "SomethingElse": [1, 2]
  })");
  EXPECT_EQ(uploader.version, "15.0.0");
  EXPECT_EQ(uploader.name, "Example host");
  EXPECT_EQ(uploader.destinationType, "ImageUploader, FileUploader");
  EXPECT_EQ(uploader.requestMethod, "POST");
  EXPECT_EQ(uploader.requestUrl, "https://up.example/api/1/upload");
  EXPECT_EQ(uploader.parameters,
            (SxcuPairs{{"key", "override"}, {"name", "a b c"}, {"format", "json"}}));
  EXPECT_EQ(uploader.headers,
            (SxcuPairs{{"Authorization", "Bearer t0ken"}, {"X-Name", "{filename}"}}));
  EXPECT_EQ(uploader.body, SxcuBody::MultipartFormData);
  EXPECT_EQ(uploader.arguments, (SxcuPairs{{"album", "holiday"}, {"expire", "3600"}}));
  EXPECT_EQ(uploader.fileFormName, "source");
  EXPECT_EQ(uploader.url, "{json:image.url}");
  EXPECT_EQ(uploader.thumbnailUrl, "{json:image.thumb.url}");
  EXPECT_EQ(uploader.deletionUrl, "{json:image.delete_url}");
  EXPECT_EQ(uploader.errorMessage, "{json:error.message}");
  EXPECT_EQ(uploader.caFile, "");
}

TEST(SxcuFile, DefaultsAsShareXHasThem) {
  const CustomUploader uploader = Read(
      "\xEF\xBB\xBF"
      R"({"version":"14.1.0","requesturl":"http://127.0.0.1:8080/up","body":"Binary"})");
  EXPECT_EQ(uploader.name, "127.0.0.1");  // the host, without the port
  EXPECT_EQ(uploader.requestMethod, "POST");
  EXPECT_EQ(uploader.body, SxcuBody::Binary);
  EXPECT_EQ(uploader.url, "");  // the whole reply is the link
  EXPECT_EQ(Read(R"({"RequestURL":"https://u:p@h.example:1/x","FileFormName":"f"})").name,
            "h.example");
  EXPECT_EQ(Read(R"({"RequestURL":"https://h/x","FileFormName":"f"})").body,
            SxcuBody::MultipartFormData);
}

TEST(SxcuFile, WritesWhatItReadsBack) {
  const CustomUploader first = Read(R"({
    "Version": "13.5.0", "RequestMethod": "PUT",
    "RequestURL": "https://up.example/$random:a|b$?token=$filename$",
    "Headers": {"A": "1"}, "Body": "Binary", "URL": "https://i.example/$json:id$ \\$",
    "ErrorMessage": "{json:err}"
  })");
  // The old syntax migrated, and the version says so.
  EXPECT_EQ(first.version, "14.0.0");
  EXPECT_EQ(first.requestUrl, "https://up.example/{random:a|b}");
  EXPECT_EQ(first.parameters, (SxcuPairs{{"token", "{filename}"}}));
  EXPECT_EQ(first.url, "https://i.example/{json:id} $");
  EXPECT_EQ(first.errorMessage, "{json:err}");
  const CustomUploader again = Read(WriteSxcu(first));
  EXPECT_EQ(again, first);

  CustomUploader withAuthority = first;
  withAuthority.caFile = "/etc/own-ca.pem";
  const std::string written = WriteSxcu(withAuthority);
  EXPECT_EQ(written.find("own-ca"), std::string::npos) << written;
  EXPECT_EQ(Read(written), first);
}

struct Refusal {
  const char* json;
  const char* field;
  const char* words;  // part of why
};

void PrintTo(const Refusal& r, std::ostream* out) { *out << r.json; }

class SxcuFileRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(SxcuFileRefusal, NamesTheField) {
  const Refusal& r = GetParam();
  const auto read = ReadSxcu(r.json);
  ASSERT_TRUE(std::holds_alternative<SxcuProblem>(read))
      << WriteSxcu(std::get<CustomUploader>(read));
  const SxcuProblem& problem = std::get<SxcuProblem>(read);
  EXPECT_EQ(problem.field, r.field) << problem.why;
  EXPECT_NE(problem.why.find(r.words), std::string::npos) << problem.why;
}

#define OK_START R"({"Version":"14.0.0","RequestURL":"https://h.example/up","FileFormName":"f",)"

INSTANTIATE_TEST_SUITE_P(
    Table, SxcuFileRefusal,
    ::testing::Values(
        Refusal{"not json", "", "not a JSON object"}, Refusal{"[1]", "", "not a JSON object"},
        Refusal{OK_START R"("Body":"FormURLEncoded"})", "Body", "cannot carry a picture"},
        Refusal{OK_START R"("Body":"JSON"})", "Body", "cannot carry a picture"},
        Refusal{OK_START R"("Body":"XML"})", "Body", "cannot carry a picture"},
        Refusal{OK_START R"("Body":"None"})", "Body", "cannot carry a picture"},
        Refusal{R"({"RequestURL":"https://h/x"})", "Body", "missing"},
        Refusal{R"({"RequestURL":"https://h/x","Body":"MultipartFormData"})", "FileFormName",
                "missing"},
        Refusal{OK_START R"("Body":"Binary","URL":"{inputbox:Title|x}"})", "URL", "asks the user"},
        Refusal{OK_START R"("Body":"Binary","Arguments":{"a":"{prompt}"}})", "Arguments.a",
                "asks the user"},
        Refusal{OK_START R"("Body":"Binary","Headers":{"T":"{select:a|b}"}})", "Headers.T",
                "asks the user"},
        Refusal{OK_START R"("Body":"Binary","ErrorMessage":"{outputbox:t|x}"})", "ErrorMessage",
                "asks the user"},
        Refusal{OK_START R"("Body":"Binary","URL":"{bogus:x}"})", "URL", "unknown function"},
        Refusal{OK_START R"("Body":"Binary","DeletionURL":"{json:a"})", "DeletionURL",
                "no closing"},
        Refusal{OK_START R"("Body":"Binary","ThumbnailURL":"{regex:(a}"})", "ThumbnailURL",
                "not a regular expression"},
        Refusal{OK_START R"("Body":"Binary","Headers":{"X":"{response}"}})", "Headers.X",
                "reads the reply"},
        Refusal{OK_START R"("Body":"Binary","Parameters":{"p":"{json:x}"}})", "Parameters.p",
                "reads the reply"},
        Refusal{OK_START R"("Body":"Binary","Headers":{"Bad Name":"x"}})", "Headers.Bad Name",
                "no header name"},
        Refusal{OK_START R"("Body":"Binary","Headers":{"X":"a\r\nInjected: 1"}})", "Headers.X",
                "line break"},
        Refusal{OK_START R"("Body":"Binary","Headers":{"X":{"y":1}}})", "Headers.X", "not a text"},
        Refusal{OK_START R"("Body":"Binary","URL":7})", "URL", "not a text"},
        Refusal{OK_START R"("Body":"Binary","URL":"a\u0000b"})", "URL", "zero"},
        Refusal{R"({"Version":"13.0.0","RequestURL":"https://h/x","FileFormName":"f",)"
                R"j("RegexList":["id=(\\w+)"],"URL":"$regex:1|1$"})j",
                "URL", "RegexList"},
        Refusal{R"({"Version":"12.3.1","RequestURL":"https://h/x","FileFormName":"f"})", "Version",
                "12.3.1"},
        Refusal{R"({"RequestType":"POST","RequestURL":"https://h/x","FileFormName":"f"})",
                "Version", "12.3.1"},
        Refusal{OK_START R"("RequestMethod":"GET"})", "RequestMethod", "sends no picture"},
        Refusal{OK_START R"("RequestMethod":"DELETE"})", "RequestMethod", "sends no picture"},
        Refusal{OK_START R"("RequestMethod":"BREW"})", "RequestMethod", "is not POST"},
        Refusal{OK_START R"("DestinationType":"TextUploader, URLShortener"})", "DestinationType",
                "no image or file uploader"},
        Refusal{OK_START R"("DestinationType":"Spaceship"})", "DestinationType",
                "no destination type"},
        Refusal{R"({"FileFormName":"f"})", "RequestURL", "missing"},
        Refusal{R"({"RequestURL":"ftp://h/x","FileFormName":"f"})", "RequestURL", "http"},
        Refusal{R"({"RequestURL":"file:///etc/passwd","FileFormName":"f"})", "RequestURL", "http"},
        Refusal{R"({"RequestURL":"https:///x","FileFormName":"f"})", "RequestURL", "no host"},
        Refusal{R"({"RequestURL":"https://h/a b","FileFormName":"f"})", "RequestURL", "spaces"},
        Refusal{R"({"RequestURL":"https://h/{response}","FileFormName":"f"})", "RequestURL",
                "reads the reply"}));

TEST(SxcuFile, RefusesAFileTooLargeToBeOne) {
  const std::string huge =
      OK_START R"("Body":"Binary","Name":")" + std::string(kMaxSxcuBytes, 'n') + "\"}";
  const auto read = ReadSxcu(huge);
  ASSERT_TRUE(std::holds_alternative<SxcuProblem>(read));
  EXPECT_EQ(std::get<SxcuProblem>(read).field, "");
}

}  // namespace
}  // namespace velmora
