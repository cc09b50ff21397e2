#include "cli/upload_command.h"

#include <ostream>

#include "cli/failure_words.h"
#include "text/text_ops.h"

namespace velmora {

namespace {

constexpr const char* kProgram = "velmora-upload";
constexpr const char* kUsage =
    "usage: velmora-upload FILE...\n"
    "       velmora-upload --help | --version\n"
    "Uploads each picture (.jpg .jpeg .bmp .png .gif .webp, any letter case) in order and\n"
    "prints the link of each successful upload on a line of its own; failures go to stderr.\n"
    "\n"
    "environment:\n"
    "  VELMORA_UPLOAD_HOST   host[:port] to post pictures to\n"
    "  VELMORA_PICTURE_HOST  host[:port] of the https picture server in the links\n"
    "  VELMORA_CA_FILE       PEM file of extra certificate authorities to trust\n"
    "\n"
    "exit status: 0 all uploaded, 1 some upload failed, 2 a file was no picture or bad usage\n";

// Links of successful uploads go to stdout, so that $(velmora-upload f.png)
// is a link or nothing; everything else goes to stderr.
class ConsoleBatchView : public BatchView {
 public:
  ConsoleBatchView(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  void ShowStage(BatchStage, int) override {}
  void ShowNotPicture(const Text& path) override {
    err_ << kProgram << ": " << path.str()
         << ": not a picture (the name must end in .jpg, .jpeg, .bmp, .png, .gif or .webp)\n";
    refused_ = true;
  }
  void AddUploaded(const UploadOutcome& outcome, const Text&, const Text& path) override {
    if (outcome.failed()) {
      failed_ = true;
      err_ << kProgram << ": " << path.str() << ": upload failed: " << DescribeFailure(outcome)
           << "\n" << std::flush;
      return;
    }
    out_ << outcome.link.str() << "\n" << std::flush;
  }
  bool refused() const { return refused_; }
  bool failed() const { return failed_; }

 private:
  std::ostream& out_;
  std::ostream& err_;
  bool refused_ = false;
  bool failed_ = false;
};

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
    if (!optionsEnded && argument == "--version") {
      out << kProgram << " " << VELMORA_VERSION << "\n";
      return kExitOk;
    }
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && Left(argument, 1) == "-" && argument != "-") {
      err << kProgram << ": unknown option " << argument.str() << "\n" << kUsage;
      return kExitRefused;
    }
    files.push_back(argument);
  }
  if (files.empty()) {
    err << kProgram << ": no files given\n" << kUsage;
    return kExitRefused;
  }

  ConsoleBatchView view(out, err);
  UploadBatch(files, view, [&](ByteSet& bytes) { return UploadWithOutcome(bytes, endpoint); });
  if (view.refused()) return kExitRefused;
  return view.failed() ? kExitUploadFailed : kExitOk;
}

}  // namespace velmora
