#include "cli/upload_command.h"

#include <ostream>

#include "text/text_ops.h"

namespace velmora {

namespace {

constexpr const char* kUsage =
    "usage: velmora-upload FILE...\n"
    "Uploads each picture (.jpg .bmp .png .gif .webp) in order and prints one link per line.\n"
    "\n"
    "environment:\n"
    "  VELMORA_UPLOAD_HOST   host[:port] to post pictures to\n"
    "  VELMORA_PICTURE_HOST  host[:port] of the https picture server in the links\n"
    "  VELMORA_CA_FILE       PEM file of extra certificate authorities to trust\n"
    "\n"
    "exit status: 0 all uploaded, 1 some upload failed, 2 a file was no picture or bad usage\n";

// Prints what the window would list, and remembers how the run went.
class ConsoleBatchView : public BatchView {
 public:
  ConsoleBatchView(std::ostream& out, std::ostream& err, Text prefix)
      : out_(out), err_(err), prefix_(std::move(prefix)) {}

  void ShowStage(BatchStage) override {}
  void ShowNotPicture(const Text& path) override {
    err_ << "velmora-upload: " << path.str()
         << ": not a picture (the name must end in .jpg, .bmp, .png, .gif or .webp)\n";
    refused_ = true;
  }
  void AddUploaded(const Text& link, const Text&, const Text& path) override {
    // A failed upload is still listed, as the window lists it.
    out_ << link.str() << "\n" << std::flush;
    if (link == prefix_) {
      failed_ = true;
      err_ << "velmora-upload: " << path.str() << ": upload failed: " << lastFailure << "\n";
    }
  }
  bool refused() const { return refused_; }
  bool failed() const { return failed_; }

  std::string lastFailure;

 private:
  std::ostream& out_;
  std::ostream& err_;
  Text prefix_;
  bool refused_ = false;
  bool failed_ = false;
};

std::string DescribeFailure(const HttpExchange& outcome) {
  if (outcome.failure.code != 0) return outcome.failure.message;
  if (outcome.status < 200 || outcome.status >= 300)
    return "the host answered HTTP " + std::to_string(outcome.status);
  return "the host's reply held no picture identifier";
}

}  // namespace

int RunUploadCommand(const TextList& arguments, const UploadEndpoint& endpoint, std::ostream& out,
                     std::ostream& err) {
  TextList files;
  bool optionsEnded = false;
  for (const Text& argument : arguments) {
    if (!optionsEnded && (argument == "--help" || argument == "-h")) {
      out << kUsage;
      return kExitOk;
    }
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && Left(argument, 1) == "-" && argument != "-") {
      err << "velmora-upload: unknown option " << argument.str() << "\n" << kUsage;
      return kExitRefused;
    }
    files.push_back(argument);
  }
  if (files.empty()) {
    err << kUsage;
    return kExitRefused;
  }

  ConsoleBatchView view(out, err, LinkPrefix(endpoint));
  UploadBatch(files, view, [&](ByteSet& bytes) {
    HttpExchange outcome;
    const Text link = UploadImage(bytes, endpoint, &outcome);
    view.lastFailure = DescribeFailure(outcome);
    return link;
  });
  if (view.refused()) return kExitRefused;
  return view.failed() ? kExitUploadFailed : kExitOk;
}

}  // namespace velmora
