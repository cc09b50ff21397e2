#include "shell/capture_words.h"

#include "shell/window_design.h"

namespace velmora {

QString CaptureProblemForWindow(const CaptureOutcome& outcome) {
  const auto words = [](const char* text) { return QString::fromUtf8(text); };
  switch (outcome.problem) {
    case CaptureProblem::NoMethod:
      return words(design::kCaptureNoMethod);
    case CaptureProblem::PortalRefused:
      return words(design::kCapturePortalRefused) + outcome.detail;
    case CaptureProblem::PortalFailed:
      return words(design::kCapturePortalFailed);
    case CaptureProblem::PortalSilent:
      return words(design::kCapturePortalSilent).arg(outcome.detail);
    case CaptureProblem::PortalNoPicture:
      return words(design::kCapturePortalNoPicture) + outcome.detail;
    case CaptureProblem::GrabFailed:
      return words(design::kCaptureGrabFailed);
    case CaptureProblem::Busy:
      return words(design::kCaptureBusy);
    case CaptureProblem::None:
      break;
  }
  return {};
}

QString CaptureProblemInEnglish(const CaptureOutcome& outcome) {
  switch (outcome.problem) {
    case CaptureProblem::NoMethod:
      return QStringLiteral(
          "cannot take a screenshot: no screenshot portal (xdg-desktop-portal) on the session bus "
          "and no X display to read");
    case CaptureProblem::PortalRefused:
      return "the screenshot portal refused the request: " + outcome.detail;
    case CaptureProblem::PortalFailed:
      return QStringLiteral("the screenshot portal could not take the screenshot");
    case CaptureProblem::PortalSilent:
      return "the screenshot portal did not answer within " + outcome.detail + " s";
    case CaptureProblem::PortalNoPicture:
      return "the screenshot portal gave no readable picture: " + outcome.detail;
    case CaptureProblem::GrabFailed:
      return QStringLiteral("the screen could not be read");
    case CaptureProblem::Busy:
      return QStringLiteral("another screenshot is under way");
    case CaptureProblem::None:
      break;
  }
  return {};
}

}  // namespace velmora
