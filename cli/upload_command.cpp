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

#include "cli/clipboard_copy.h"
#include "cli/command_line.h"
#include "cli/destination_commands.h"
#include "cli/failure_words.h"
#include "cli/progress_bar.h"
#include "cli/screenshot_program.h"
#include "cli/standard_input.h"
#include "upload/destination_uploader.h"
#include "upload/history_lines.h"
#include "upload/history_location.h"
#include "upload/history_reader.h"
#include "upload/history_recorder.h"
#include "upload/host_setting.h"
#include "upload/line_escape.h"
#include "upload/link_format.h"
#include "upload/screenshot_name.h"
#include "upload/stripping_uploader.h"

namespace velmora {

namespace {

constexpr const char* kProgram = "velmora-upload";
// The file argument that stands for standard input.
constexpr std::string_view kStandardInput = "-";
constexpr const char* kUsage =
    "usage: velmora-upload FILE...\n"
    "       velmora-upload --format url|markdown|html|bbcode FILE...\n"
    "       velmora-upload --copy [--format F] FILE...\n"
    "       velmora-upload [--format F] --capture[=screen|window|area]\n"
    "       velmora-upload --strip-metadata FILE...\n"
    "       velmora-upload --history [N]\n"
    "       velmora-upload --to NAME [--format F] FILE...\n"
    "       velmora-upload --import FILE | --destinations | --use NAME | --delete LINK\n"
    "       velmora-upload --add-s3 NAME --endpoint URL --bucket B [--region R]\n"
    "                      [--public-url URL] [--path-style] [--profile P]\n"
    "       velmora-upload --help | --version\n"
    "Uploads each picture (.jpg .jpeg .bmp .png .gif .webp, any letter case) in order and\n"
    "prints the link of each successful upload on a line of its own; failures go to stderr,\n"
    "one line each, with control characters in names written as \\n, \\t, \\x1b, ...\n"
    "A file that is no picture is named on stderr and the others still go up. FILE - reads\n"
    "one picture (JPEG, PNG, GIF, BMP or WebP) from standard input, named\n"
    "stdin-YYYYMMDD-HHMMSS and its format's extension.\n"
    "--format prints each link as a Markdown or HTML picture or a BBCode [img] tag instead.\n"
    "--copy also puts the links, one a line, on the desktop's clipboard once all are up,\n"
    "through wl-copy (Wayland) or xclip (X11), which keeps serving them after the program\n"
    "ends; without WAYLAND_DISPLAY or DISPLAY, or without the tool, nothing is uploaded.\n"
    "--capture takes a screenshot (the user picks the screen, a window or an area; the\n"
    "desktop's screenshot portal, or on X11 Velmora's own grab) and uploads it as\n"
    "screenshot-YYYYMMDD-HHMMSS.png; a cancelled screenshot uploads nothing (exit status 3).\n"
    "--strip-metadata posts JPEG, PNG and GIF pictures without their metadata (Exif with GPS\n"
    "and camera, its thumbnail, XMP, IPTC, comments), pixels, orientation and colour profile\n"
    "kept; the files themselves are left as they are. One whose structure is broken is not\n"
    "uploaded.\n"
    "Every upload, successful or not, is recorded in the upload history; --history prints\n"
    "its last N records (20 when N is left out), newest first, one a line: time (UTC), file\n"
    "name, full path, size in bytes, and the link or \"failed: \" and the cause, separated\n"
    "by tabs. A progress bar is drawn on stderr for pictures over 1 MiB when it is a terminal.\n"
    "\n"
    "destinations: pictures go to the current destination, which the window shares:\n"
    "the built-in host (velmora), a ShareX custom uploader or an S3-compatible bucket.\n"
    "--import adds a .sxcu file (or a destination file of velmora's) and prints its name;\n"
    "--add-s3 adds a bucket (keys from AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY, or the\n"
    "profile of ~/.aws/credentials: --profile, AWS_PROFILE or default); --destinations lists\n"
    "them (name, kind, current); --use makes one current; --to uploads there this once;\n"
    "--delete deletes a recorded upload where its destination allows it. They are kept in\n"
    "$XDG_CONFIG_HOME/velmora/destinations.json (~/.config/velmora/ when unset).\n"
    "\n"
    "environment:\n"
    "  VELMORA_UPLOAD_HOST   host[:port] to post pictures to\n"
    "  VELMORA_UPLOAD_URL    the whole URL to post pictures to, http or https (instead of\n"
    "                        VELMORA_UPLOAD_HOST)\n"
    "  VELMORA_PICTURE_HOST  host[:port] of the https picture server in the links; unset,\n"
    "                        the https url of the host's reply when it ends in the picture\n"
    "                        (a value that is not host[:port] stops the run before any upload)\n"
    "  VELMORA_CA_FILE       PEM file of extra certificate authorities to trust; unset,\n"
    "                        the local velmora-host's $XDG_DATA_HOME/velmora-host/ca.pem\n"
    "  VELMORA_UPLOAD_TOKEN  token for a host that asks for one (sent as a Bearer line)\n"
    "  VELMORA_NO_HISTORY    1 to leave uploads out of the history\n"
    "  VELMORA_WINDOW_PROGRAM  the velmora program that takes --capture's screenshot\n"
    "                        (the one beside velmora-upload, else velmora on the PATH)\n"
    "  VELMORA_CAPTURE_TIMEOUT  seconds the screenshot portal may take to answer (300)\n"
    "  XDG_DATA_HOME         the history is $XDG_DATA_HOME/velmora/history.sqlite\n"
    "                        (~/.local/share/velmora/history.sqlite when unset)\n"
    "\n"
    "exit status: 0 all uploaded, 1 some upload failed, a link could not be written to\n"
    "stdout or the clipboard, or the history could not be read, 2 a file was no picture\n"
    "or bad usage (a bad host setting, or --copy without a clipboard, among it), 3 the\n"
    "screenshot was cancelled\n";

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
    const std::string line = FormatLink(format_, outcome.link, name).str();
    links_.push_back(line);
    const std::string written = FailedWrite(out_, line + "\n");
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
  // Every successful upload's link as printed, in order, without line ends.
  const std::vector<std::string>& links() const { return links_; }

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
  std::vector<std::string> links_;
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
  // Read-only: a history another program holds locked, or one in a folder
  // the user may not write, is still read, at once.
  HistoryReading reading = HistoryReader::Open(*file);
  if (!reading.reader) {
    err << kProgram << ": " << EscapedForLine(reading.error.message) << "\n";
    return kExitUploadFailed;
  }
  const HistoryRows rows = reading.reader->Recent(count);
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
  if (!endpoint.uploadUrl.empty()) {
    const std::string problem = UploadUrlProblem(endpoint.uploadUrl.view());
    if (!problem.empty()) {
      err << kProgram << ": VELMORA_UPLOAD_URL=" << EscapedForLine(endpoint.uploadUrl.view())
          << " is no upload URL: " << problem << "\n";
      return false;
    }
  }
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

// The links go to the clipboard one a line, as the window copies a batch's,
// without a line end after the last. Empty when they are there.
std::string CopyLinks(const ClipboardTool& tool, const std::vector<std::string>& links) {
  std::string text;
  for (const std::string& link : links) {
    if (!text.empty()) text += "\n";
    text += link;
  }
  return CopyWithTool(tool, text);
}

// --capture: the screenshot is the one item of the batch. A cancel or a
// failure is said on stderr, and nothing is uploaded.
std::optional<UploadItem> CapturedItem(const CommandLine& line, ConsoleBatchView& shown,
                                       int& status) {
  TakenScreenshot taken = TakeScreenshot(WindowProgram(), line.captureKind);
  switch (taken.status) {
    case TakenScreenshot::Status::Taken:
      return UploadItem::Picture(ScreenshotName(std::time(nullptr)), std::move(taken.png));
    case TakenScreenshot::Status::Cancelled:
      shown.Say("the screenshot was cancelled; nothing was uploaded");
      status = kExitCancelled;
      return std::nullopt;
    case TakenScreenshot::Status::Failed:
      shown.Say("no screenshot: " + taken.problem);
      status = kExitUploadFailed;
      return std::nullopt;
  }
  return std::nullopt;
}

int Upload(const CommandLine& line, const Destination& destination, const UploadEndpoint& endpoint,
           std::ostream& out, std::ostream& err, const Console& console) {
  // A --copy that cannot work is said before anything goes up.
  std::optional<ClipboardTool> clipboard;
  if (line.copy) {
    ClipboardChoice choice = ChooseClipboardTool(ClipboardSession::FromEnvironment());
    if (!choice.tool) {
      err << kProgram << ": " << EscapedForLine(choice.problem) << "\n";
      return kExitRefused;
    }
    clipboard = std::move(choice.tool);
  }
  ConsoleBatchView shown(out, err, line.format, console.errIsTerminal);
  // Records the history cannot take yet are kept beside it; what is still
  // waiting is said once at the end, from this thread, between our lines.
  // A run's records go in together, a second's worth at a time, rather
  // than one transaction per file: small files go up faster than the
  // history could take them one by one.
  HistoryRecorderTiming timing;
  timing.tellWhileRunning = false;
  timing.gather = std::chrono::seconds(1);
  const std::unique_ptr<HistoryRecorder> history = HistoryRecorder::FromEnvironment(
      [&shown](const HistoryProblem& problem) {
        shown.Say(problem.kept ? problem.reason : problem.reason + "; uploads are not recorded");
      },
      timing);
  RecordingBatchView view(shown, history.get(), [](const UploadOutcome& outcome) {
    return Text(DescribeFailure(outcome));
  });
  std::vector<UploadItem> items;
  items.reserve(line.files.size());
  if (line.task == CommandLine::Task::Capture) {
    int status = kExitOk;
    std::optional<UploadItem> captured = CapturedItem(line, shown, status);
    if (!captured) return status;
    items.push_back(std::move(*captured));
  }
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
  PictureUploader upload =
      destination.kind != DestinationKind::Builtin
          ? UploaderFor(destination, endpoint.limits)
          : PictureUploader::BytesCall([&endpoint, &destination](ByteView bytes,
                                                                 const SendProgress& progress,
                                                                 const StillWanted& stillWanted) {
              UploadOutcome outcome =
                  UploadWithOutcome(bytes, endpoint, nullptr, progress, stillWanted);
              outcome.destination = Text(destination.name);
              return outcome;
            });
  if (line.stripMetadata) upload = StrippingUploader(std::move(upload));
  UploadItems(std::move(items), view, upload, nullptr, NotPictureStep::SkipItem);
  bool copyFailed = false;
  if (clipboard && !shown.links().empty()) {
    if (const std::string problem = CopyLinks(*clipboard, shown.links()); !problem.empty()) {
      shown.Say("the links could not be put on the clipboard: " + problem);
      copyFailed = true;
    }
  }
  if (shown.refused()) return kExitRefused;
  return shown.failed() || copyFailed ? kExitUploadFailed : kExitOk;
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
    case CommandLine::Task::Import:
    case CommandLine::Task::AddS3:
    case CommandLine::Task::Destinations:
    case CommandLine::Task::Use:
    case CommandLine::Task::Delete:
      return RunDestinationTask(line, out, err);
    case CommandLine::Task::Upload:
    case CommandLine::Task::Capture:
      break;
  }
  int status = kExitOk;
  const std::optional<Destination> destination =
      DestinationForUpload(line.destination, err, status);
  if (!destination) return status;
  // The environment's hosts matter only to the built-in destination.
  if (destination->kind == DestinationKind::Builtin && !EndpointIsSound(endpoint, err)) {
    return kExitRefused;
  }
  return Upload(line, *destination, endpoint, out, err, console);
}

}  // namespace velmora
