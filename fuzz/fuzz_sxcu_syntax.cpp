// Custom uploader files and their expressions from anyone: reading a .sxcu,
// migrating old syntax, checking and evaluating an expression against a
// reply (JSON paths, XPaths, regular expressions) must end, without a
// crash, on any input. What ReadSxcu takes, WriteSxcu must give back the
// same; a breach aborts, so the fuzzer reports it.
//
// Input: the whole of it is tried as a .sxcu; its first line is also taken
// as an expression and the rest as the reply it is evaluated against.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "upload/reply_json_path.h"
#include "upload/reply_xml_path.h"
#include "upload/sxcu_file.h"
#include "upload/sxcu_syntax.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

void TryFile(std::string_view input) {
  const auto read = velmora::ReadSxcu(input);
  const auto* uploader = std::get_if<velmora::CustomUploader>(&read);
  if (uploader == nullptr) {
    return;
  }
  Require(!uploader->name.empty());
  const auto again = velmora::ReadSxcu(velmora::WriteSxcu(*uploader));
  const auto* reread = std::get_if<velmora::CustomUploader>(&again);
  Require(reread != nullptr && *reread == *uploader);
}

void TryExpression(std::string_view expression, std::string_view reply) {
  velmora::SxcuContext context;
  context.response = reply;
  context.headerBlock = reply;
  context.responseUrl = "https://up.example/";
  context.fileName = "shot.png";
  context.hasReply = true;
  context.pick = [](std::size_t count) { return count / 2; };
  for (const auto place :
       {velmora::SxcuPlace::RequestUrl, velmora::SxcuPlace::Request, velmora::SxcuPlace::Reply}) {
    const auto problem = velmora::SxcuSyntaxProblem(expression, place);
    const auto value = velmora::EvaluateSxcu(expression, context, place);
    // A value never outgrows its bound, whatever the expression repeats.
    if (const auto* text = std::get_if<std::string>(&value)) Require(text->size() <= 1024 * 1024);
    (void)problem;
  }
  const auto migrated = velmora::MigrateOldSxcuSyntax(expression);
  if (const auto* text = std::get_if<std::string>(&migrated)) {
    (void)velmora::SxcuSyntaxProblem(*text, velmora::SxcuPlace::Reply);
  }
  (void)velmora::JsonPathValue(reply, expression);
  (void)velmora::XmlPathValue(reply, expression);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  TryFile(input);
  const std::size_t line = input.find('\n');
  TryExpression(input.substr(0, line),
                line == std::string_view::npos ? std::string_view() : input.substr(line + 1));
  return 0;
}
