#include "cli/upload_command.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "cli/failure_words.h"
#include "cli/progress_bar.h"
#include "cli/standard_input.h"
#include "upload/history_lines.h"
#include "upload/history_location.h"
#include "upload/history_recorder.h"
#include "upload/host_setting.h"
#include "upload/line_escape.h"
#include "upload/link_format.h"
#include "upload/stripping_uploader.h"

namespace velmora {

namespace {

constexpr const char* kProgram = "velmora-upload";
// The file argument that stands for standard input.
constexpr std::string_view kStandardInput = "-";
constexpr const char* kUsage =
    "usage: velmora-upload FILE...\n"
    "       velmora-upload --format url|markdown|html|bbcode FILE...\n"
    "       velmora-upload --strip-metadata FILE...\n"
    "       velmora-upload --history [N]\n"
    "       velmora-upload --help | --version\n"
    "Uploads each picture (.jpg .jpeg .bmp .png .gif .webp, any letter case) in order and\n"
    "prints the link of each successful upload on a line of its own; failures go to stderr,\n"
    "one line each, with control characters in names written as \\n, \\t, \\x1b, ...\n"
    "A file that is no picture is named on stderr and the others still go up. FILE - reads\n"
    "one picture (JPEG, PNG, GIF, BMP or WebP) from standard input, named\n"
    "stdin-YYYYMMDD-HHMMSS and its format's extension.\n"
    "--format prints each link as a Markdown or HTML picture or a BBCode [img] tag instead.\n"
    "--strip-metadata posts JPEG, PNG and GIF pictures without their metadata (Exif with GPS\n"
    "and camera, its thumbnail, XMP, IPTC, comments), pixels, orientation and colour profile\n"
    "kept; the files themselves are left as they are. One whose structure is broken is not\n"
    "uploaded.\n"
    "Every upload, successful or not, is recorded in the upload history; --history prints\n"
    "its last N records (20 when N is left out), newest first, one a line: time (UTC), file\n"
    "name, full path, size in bytes, and the link or \"failed: \" and the cause, separated\n"
    "by tabs. A progress bar is drawn on stderr for pictures over 1 MiB when it is a terminal.\n"
    "\n"
    "environment:\n"
    "  VELMORA_UPLOAD_HOST   host[:port] to post pictures to\n"
    "  VELMORA_PICTURE_HOST  host[:port] of the https picture server in the links\n"
    "                        (a value that is not host[:port] stops the run before any upload)\n"
    "  VELMORA_CA_FILE       PEM file of extra certificate authorities to trust; unset,\n"
    "                        the local velmora-host's $XDG_DATA_HOME/velmora-host/ca.pem\n"
    "  VELMORA_UPLOAD_TOKEN  token for a host that asks for one (sent as a Bearer line)\n"
    "  VELMORA_NO_HISTORY    1 to leave uploads out of the history\n"
    "  XDG_DATA_HOME         the history is $XDG_DATA_HOME/velmora/history.sqlite\n"
    "                        (~/.local/share/velmora/history.sqlite when unset)\n"
    "\n"
    "exit status: 0 all uploaded, 1 some upload failed, a link could not be written to\n"
    "stdout or the history could not be read, 2 a file was no picture or bad usage (a bad\n"
    "host setting among it)\n";

// Writes `text` to `out` and flushes it. Empty when all of it went out;
// otherwise " (the system's words)", or " (the stream failed)" without them.
// The stream is left ready for the next write, which is tried anew.
std::string FailedWrite(std::ostream& out, const std::string& text) {
  errno = 0;
  out << text << std::flush;
  if (out) return {};
  const int error = errno;
  out.clear();
  return " (" + std::string(error != 0 ? std::strerror(error) : "the stream failed") + ")";
}

// Help, the version or the history went to `out`: when it did not arrive,
// the run failed, and says so.
int Delivered(std::ostream& out, std::ostream& err, const std::string& text, int status) {
  const std::string written = FailedWrite(out, text);
  if (written.empty()) return status;
  err << kProgram << ": cannot write to standard output" << written << "\n";
  return kExitUploadFailed;
}

// Links of successful uploads go to stdout, so that $(velmora-upload f.png)
// is a link or nothing; everything else goes to stderr. Each message is one
// line: what came from outside (a path, the system's words) is written as
// --history writes its fields, so no name can split the line or steer the
// terminal.
class ConsoleBatchView : public BatchView {
 public:
  ConsoleBatchView(std::ostream& out, std::ostream& err, LinkFormat format, bool errIsTerminal)
      : out_(out), err_(err), format_(format), errIsTerminal_(errIsTerminal) {}

  void ShowStage(BatchStage, int) override {}
  void ShowNotPicture(const Text& path) override {
    EraseBar();
    err_ << kProgram << ": " << EscapedForLine(path.view()) << ": "
         << (path.view() == kStandardInput && !inputProblem_.empty()
                 ? inputProblem_
                 : "not a picture (the name must end in .jpg, .jpeg, .bmp, .png, .gif or .webp)")
         << "\n";
    refused_ = true;
  }
  // Why "-" gave no picture: said when the batch reaches it.
  void NoteInputProblem(const std::string& problem) { inputProblem_ = problem; }
  void AddUploaded(const UploadOutcome& outcome, const Text& name, const Text& path) override {
    EraseBar();
    if (outcome.failed()) {
      failed_ = true;
      err_ << kProgram << ": " << EscapedForLine((path.empty() ? name : path).view())
           << ": upload failed: " << EscapedForLine(DescribeFailure(outcome)) << "\n"
           << std::flush;
      return;
    }
    const std::string written =
        FailedWrite(out_, FormatLink(format_, outcome.link, name).str() + "\n");
    if (written.empty()) return;
    // The picture is up, but whoever reads stdout never learns where.
    failed_ = true;
    err_ << kProgram << ": " << EscapedForLine((path.empty() ? name : path).view())
         << ": uploaded, but its link could not be written to standard output" << written << "\n"
         << std::flush;
  }
  void ShowProgress(const UploadProgress& progress) override {
    if (!errIsTerminal_ || !WantsProgressBar(progress)) return;
    err_ << ProgressBarLine(progress) << std::flush;
    barShown_ = true;
  }
  // A message of the program's own, on a line of its own.
  void Say(const std::string& message) {
    EraseBar();
    err_ << kProgram << ": " << EscapedForLine(message) << "\n" << std::flush;
  }
  bool refused() const { return refused_; }
  bool failed() const { return failed_; }

 private:
  void EraseBar() {
    if (!barShown_) return;
    err_ << kProgressBarErase;
    barShown_ = false;
  }

  std::ostream& out_;
  std::ostream& err_;
  LinkFormat format_;
  bool errIsTerminal_;
  bool barShown_ = false;
  bool refused_ = false;
  bool failed_ = false;
  std::string inputProblem_;
};

// Reading leaves no trace: a history that does not exist yet is not
// created, it simply has no records.
int PrintHistory(int count, std::ostream& out, std::ostream& err) {
  const std::optional<std::filesystem::path> file = DefaultHistoryFile();
  if (!file) {
    err << kProgram
        << ": cannot read the upload history: neither XDG_DATA_HOME nor HOME names a folder\n";
    return kExitUploadFailed;
  }
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(*file, error))) return kExitOk;
  HistoryOpening opening =
      HistoryStore::Open(*file, kHistoryBusyWait, HistoryCreation::ExistingOnly);
  if (!opening.store) {
    err << kProgram << ": " << EscapedForLine(opening.error.message) << "\n";
    return kExitUploadFailed;
  }
  const HistoryRows rows = opening.store->Recent(count);
  if (!rows.error.ok()) {
    err << kProgram << ": " << EscapedForLine(rows.error.message) << "\n";
    return kExitUploadFailed;
  }
  return Delivered(out, err, HistoryLines(rows.entries), kExitOk);
}

// A host setting that cannot be right would fail every file in turn, each
// as if the network had: it is said once, naming the variable, before
// anything is uploaded.
bool EndpointIsSound(const UploadEndpoint& endpoint, std::ostream& err) {
  const std::pair<const char*, const Text*> settings[] = {
      {"VELMORA_UPLOAD_HOST", &endpoint.uploadHost},
      {"VELMORA_PICTURE_HOST", &endpoint.pictureHost},
  };
  for (const auto& [variable, value] : settings) {
    const std::string problem = HostSettingProblem(value->view());
    if (problem.empty()) continue;
    err << kProgram << ": " << variable << "=" << EscapedForLine(value->view())
        << " is not host[:port]: " << problem << "\n";
    return false;
  }
  return true;
}

int Upload(const CommandLine& line, const UploadEndpoint& endpoint, std::ostream& out,
           std::ostream& err, const Console& console) {
  ConsoleBatchView shown(out, err, line.format, console.errIsTerminal);
  const std::unique_ptr<HistoryRecorder> history = HistoryRecorder::FromEnvironment(
      [&shown](const std::string& reason) { shown.Say(reason + "; uploads are not recorded"); });
  RecordingBatchView view(shown, history.get(), [](const UploadOutcome& outcome) {
    return Text(DescribeFailure(outcome));
  });
  std::vector<UploadItem> items;
  items.reserve(line.files.size());
  for (const Text& file : line.files) {
    if (file.view() != kStandardInput) {
      items.push_back(UploadItem::File(file));
      continue;
    }
    StandardInputPicture input =
        ReadStandardInputPicture(console.in, console.inIsTerminal, std::time(nullptr));
    if (input.found()) {
      items.push_back(UploadItem::Picture(std::move(input.name), std::move(input.bytes)));
    } else {
      // Kept in its place as an item named "-", which is no picture: the
      // batch names it there, with the reason noted here.
      shown.NoteInputProblem(input.problem);
      items.push_back(UploadItem::Picture(file, ByteSet()));
    }
  }
  // Lent bytes: each file is posted straight from a mapping of it.
  // A file that is no picture is named and passed over: the rest still go
  // up, and the exit status tells of it at the end.
  PictureUploader upload = [&endpoint](ByteView bytes, const SendProgress& progress,
                                       const StillWanted& stillWanted) {
    return UploadWithOutcome(bytes, endpoint, nullptr, progress, stillWanted);
  };
  if (line.stripMetadata) upload = StrippingUploader(std::move(upload));
  UploadItems(std::move(items), view, upload, nullptr, NotPictureStep::SkipItem);
  if (shown.refused()) return kExitRefused;
  return shown.failed() ? kExitUploadFailed : kExitOk;
}

}  // namespace

int RunUploadCommand(const TextList& arguments, const UploadEndpoint& endpoint, std::ostream& out,
                     std::ostream& err, const Console& console) {
  const CommandLine line = ParseCommandLine(arguments);
  switch (line.task) {
    case CommandLine::Task::Help:
      return Delivered(out, err, kUsage, kExitOk);
    case CommandLine::Task::Version:
      return Delivered(out, err, std::string(kProgram) + " " + VELMORA_VERSION + "\n", kExitOk);
    case CommandLine::Task::Refused:
      err << kProgram << ": " << EscapedForLine(line.problem) << "\n" << kUsage;
      return kExitRefused;
    case CommandLine::Task::History:
      return PrintHistory(line.historyCount, out, err);
    case CommandLine::Task::Upload:
      break;
  }
  if (!EndpointIsSound(endpoint, err)) return kExitRefused;
  return Upload(line, endpoint, out, err, console);
}

}  // namespace velmora
