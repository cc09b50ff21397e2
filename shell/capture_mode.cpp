#include "shell/capture_mode.h"

#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "shell/capture_words.h"
#include "shell/display_check.h"
#include "shell/screen_capture.h"

namespace velmora {

namespace {

// Writes all of `bytes` to standard output; false when it could not.
bool WriteOut(const QByteArray& bytes) {
  const char* next = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, next, static_cast<size_t>(left));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    left -= written;
  }
  return true;
}

int Say(const QString& words, int status) {
  WriteOut(words.toUtf8() + "\n");
  return status;
}

}  // namespace

bool CaptureModeAsked(int argc, char** argv) {
  if (argc < 2) return false;
  const std::string_view first = argv[1];
  return first == kCaptureModeOption || first.starts_with(std::string(kCaptureModeOption) + "=");
}

int RunCaptureMode(int argc, char** argv) {
  const std::string_view first = argv[1];
  CaptureKind kind = CaptureKind::Any;
  if (first.size() > std::string_view(kCaptureModeOption).size()) {
    const std::string_view word = first.substr(std::string_view(kCaptureModeOption).size() + 1);
    const std::optional<CaptureKind> parsed = ParseCaptureKind(word);
    if (!parsed) {
      return Say("unknown capture kind " + QString::fromUtf8(word.data(), word.size()) +
                     " (use screen, window or area)",
                 kCaptureBadUsage);
    }
    kind = *parsed;
  }
  if (argc > 2) return Say("the capture takes no other arguments", kCaptureBadUsage);

  // Without a display Qt would end the process; the portal may still be
  // there to ask, which needs no display of ours.
  const bool noDisplay = !DisplayProblem().empty();
  if (noDisplay) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  // Nothing here is a window the user would miss when the overlays close.
  QApplication::setQuitOnLastWindowClosed(false);

  ScreenCapture capture(CaptureSettings::FromEnvironment(kind));
  int status = kCaptureFailed;
  QObject::connect(&capture, &ScreenCapture::finished, &app, [&](const CaptureOutcome& outcome) {
    switch (outcome.status) {
      case CaptureOutcome::Status::Taken:
        status = WriteOut(outcome.png) ? kCaptureTaken : kCaptureFailed;
        break;
      case CaptureOutcome::Status::Cancelled:
        status = kCaptureCancelled;
        break;
      case CaptureOutcome::Status::Failed:
        status = Say(CaptureProblemInEnglish(outcome), kCaptureFailed);
        break;
    }
    app.quit();
  });
  // Started from the loop: an answer that comes at once still ends it.
  QTimer::singleShot(0, &capture, &ScreenCapture::Start);
  app.exec();
  return status;
}

}  // namespace velmora
